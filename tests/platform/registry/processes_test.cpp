// Several processes share the registry file: nothing written by one is lost or hidden from another.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/base/text.h"
#include "platform/registry/registry.h"
#include "platform/registry/temp_home.h"

namespace dab::reg {
namespace {

constexpr int kValuesPerProcess = 200;

std::u16string ValueName(int process, int index) {
  return text::U16(std::string("p").append(std::to_string(process)).append("-").append(std::to_string(index)));
}

// In a child: writes its values one call at a time, then exits with the number of failures.
[[noreturn]] void WriteValues(int process) {
  int failures = 0;
  UniqueKey key;
  if (RegCreateKeyEx(HKEY_CURRENT_USER, u"Software\\Shared", key.Put()) != ERROR_SUCCESS) _exit(100);
  for (int i = 0; i < kValuesPerProcess; ++i) {
    if (SetStringValue(key.Get(), ValueName(process, i), u"written") != ERROR_SUCCESS) ++failures;
  }
  _exit(failures > 99 ? 99 : failures);
}

int WaitFor(pid_t child) {
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(RegistryProcessesTest, TwoProcessesWritingAtOnceLoseNothing) {
  test::TempHome home;
  // The parent has the database open before it forks: each child must use a connection of its own.
  ASSERT_EQ(SetStringValue(HKEY_CURRENT_USER, u"before", u"fork"), ERROR_SUCCESS);

  pid_t children[2];
  for (int process = 0; process < 2; ++process) {
    children[process] = fork();
    ASSERT_GE(children[process], 0);
    if (children[process] == 0) WriteValues(process);
  }
  for (pid_t child : children) EXPECT_EQ(WaitFor(child), 0) << "a child process failed to write values";

  UniqueKey key;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"Software\\Shared", key.Put()), ERROR_SUCCESS);
  int present = 0;
  for (int process = 0; process < 2; ++process) {
    for (int i = 0; i < kValuesPerProcess; ++i) {
      present += RegQueryValueEx(key.Get(), ValueName(process, i), nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    }
  }
  EXPECT_EQ(present, 2 * kValuesPerProcess);
  std::u16string text;
  EXPECT_EQ(GetStringValue(HKEY_CURRENT_USER, u"before", &text), ERROR_SUCCESS);
}

TEST(RegistryProcessesTest, ChangeByAnotherProcessIsSeenAtOnce) {
  test::TempHome home;
  UniqueKey key;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"Software\\Settings", key.Put()), ERROR_SUCCESS);
  ASSERT_EQ(SetStringValue(key.Get(), u"Device", u"EPOCUser"), ERROR_SUCCESS);

  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    UniqueKey own;
    bool ok = RegOpenKeyEx(HKEY_CURRENT_USER, u"Software\\Settings", own.Put()) == ERROR_SUCCESS &&
              SetStringValue(own.Get(), u"Device", u"Series5") == ERROR_SUCCESS &&
              RegDeleteKey(HKEY_CURRENT_USER, u"Software\\Settings") == ERROR_SUCCESS;
    _exit(ok ? 0 : 1);
  }
  ASSERT_EQ(WaitFor(child), 0);
  // The key was deleted by the other process: the handle this process holds says so.
  EXPECT_EQ(GetStringValue(key.Get(), u"Device", nullptr), ERROR_INVALID_PARAMETER);
  std::u16string text;
  EXPECT_EQ(GetStringValue(key.Get(), u"Device", &text), ERROR_KEY_DELETED);
}

}  // namespace
}  // namespace dab::reg
