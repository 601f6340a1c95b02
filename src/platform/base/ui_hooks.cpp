/*
 * Keeps one replaceable handler for the broadcast and one for the message box, both under a single
 * mutex. A call copies the current handler under the lock and runs the copy after unlocking, so a
 * handler may itself show a box or replace a handler without deadlock.
 */
#include "platform/base/ui_hooks.h"

#include <cstdio>
#include <mutex>
#include <utility>

#include "platform/base/text.h"

namespace dab::ui {
namespace {

std::mutex& HookMutex() {
  static std::mutex mutex;
  return mutex;
}

BroadcastHandler& Broadcast() {
  static BroadcastHandler handler = [](std::u16string_view) {};
  return handler;
}

MessageBoxHandler& Box() {
  static MessageBoxHandler handler = [](std::u16string_view text, std::u16string_view caption, unsigned) {
    std::fprintf(stderr, "%s: %s\n", text::ToUtf8Lossy(caption).c_str(), text::ToUtf8Lossy(text).c_str());
    return IDOK;
  };
  return handler;
}

}  // namespace

void BroadcastSettingsChanged(std::u16string_view messageName) {
  BroadcastHandler handler;
  {
    std::lock_guard lock(HookMutex());
    handler = Broadcast();
  }
  if (handler) handler(messageName);
}

// A call already running in another thread may still be using the old handler after this returns.
BroadcastHandler SetBroadcastHandler(BroadcastHandler handler) {
  std::lock_guard lock(HookMutex());
  return std::exchange(Broadcast(), std::move(handler));
}

int MessageBox(std::u16string_view text, std::u16string_view caption, unsigned flags) {
  MessageBoxHandler handler;
  {
    std::lock_guard lock(HookMutex());
    handler = Box();
  }
  // An empty handler counts as the user pressing OK.
  return handler ? handler(text, caption, flags) : IDOK;
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
  std::lock_guard lock(HookMutex());
  return std::exchange(Box(), std::move(handler));
}

}  // namespace dab::ui
