#pragma once
// What the engine asks of the desktop: the settings-changed broadcast and the message box.
// Both are functions with a replaceable handler, so that the application can show them its own
// way and tests can count them.

#include <functional>
#include <string_view>

#include "platform/base/win_types.h"

namespace dab::ui {

// Posts the registered window message `messageName` to every top-level window (both parameters
// 0). The default handler does nothing: there are no windows here.
void BroadcastSettingsChanged(std::u16string_view messageName);
using BroadcastHandler = std::function<void(std::u16string_view messageName)>;
BroadcastHandler SetBroadcastHandler(BroadcastHandler handler);  // returns the previous one

inline constexpr unsigned MB_OK = 0x0;
inline constexpr unsigned MB_ICONEXCLAMATION = 0x30;
inline constexpr int IDOK = 1;

// Shows `text` with `caption`; the default handler writes "caption: text" to standard error.
int MessageBox(std::u16string_view text, std::u16string_view caption, unsigned flags);
using MessageBoxHandler = std::function<int(std::u16string_view text, std::u16string_view caption, unsigned flags)>;
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);  // returns the previous one

}  // namespace dab::ui
