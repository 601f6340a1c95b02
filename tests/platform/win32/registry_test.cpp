// The registry layer on advapi32: the results it promises where Windows differs from them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/registry/registry.h"
#include "test_support/temp_home.h"

namespace dab::reg {
namespace {

// Gives each test an empty key, open in `root_`, and removes it with all below it afterwards.
class Win32Registry : public ::testing::Test {
 protected:
  void SetUp() override {
    // The result is not checked, since the key is usually absent. Removing it first keeps the
    // remains of a stopped run out of the test.
    RegDeleteTree(HKEY_CURRENT_USER, kRoot);
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, kRoot, root_.Put()), ERROR_SUCCESS);
  }
  void TearDown() override {
    // The handle is closed before the delete, because Windows keeps a deleted key until its last
    // handle is closed.
    root_ = UniqueKey();
    RegDeleteTree(HKEY_CURRENT_USER, kRoot);
  }
  static constexpr char16_t kRoot[] = u"Software\\dabackup-tests\\registry";
  test::TempHome home_;  // hives of this process's own, so that tests may run side by side
  // Declared after `home_`, so it is destroyed before it.
  UniqueKey root_;
};

TEST_F(Win32Registry, DeleteKeyRefusesAKeyWithSubkeysAndDeletesAnEmptyOne) {
  UniqueKey child;
  // One call makes both levels, "parent" and "child" below it.
  ASSERT_EQ(RegCreateKeyEx(root_.Get(), u"parent\\child", child.Put()), ERROR_SUCCESS);
  // Closes the handle, so that the deletes below take effect at once and "parent" really becomes
  // empty.
  child = UniqueKey();
  EXPECT_EQ(RegDeleteKey(root_.Get(), u"parent"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKey(root_.Get(), u"parent\\child"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKey(root_.Get(), u"parent"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKey(root_.Get(), u"parent"), ERROR_FILE_NOT_FOUND);
}

TEST_F(Win32Registry, ValuesKeepTheirTypeAndExactLength) {
  const BYTE one[] = {0x31};
  // One byte is only half a UTF-16 unit, yet it must be stored as given, neither rounded up nor
  // ended with a NUL.
  ASSERT_EQ(RegSetValueEx(root_.Get(), u"Backup", REG_SZ, one, 1), ERROR_SUCCESS);
  std::vector<BYTE> padded(520, 0);
  padded[0] = 'C';
  ASSERT_EQ(RegSetValueEx(root_.Get(), u"DataPath", REG_SZ, padded.data(), 520), ERROR_SUCCESS);

  DWORD type = 0, length = 0;
  // The name differs in case from the one stored, and the null buffer asks for the type and length
  // alone.
  ASSERT_EQ(RegQueryValueEx(root_.Get(), u"backup", &type, nullptr, &length), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(length, 1u);
  BYTE small[4];
  length = sizeof small;
  // A buffer that is too small gives ERROR_MORE_DATA and still reports the full 520 bytes, so that
  // a caller can make room and ask again.
  EXPECT_EQ(RegQueryValueEx(root_.Get(), u"DataPath", nullptr, small, &length), ERROR_MORE_DATA);
  EXPECT_EQ(length, 520u);
  EXPECT_EQ(RegQueryValueEx(root_.Get(), u"Missing", nullptr, nullptr, &length), ERROR_FILE_NOT_FOUND);
}

TEST_F(Win32Registry, ATextWithoutTerminatorKeepsItsLengthAndItsBufferFits) {
  // The system would add the NUL that follows the text in memory, and ask for room for one.
  const char16_t text[] = u"abc";
  // Three units of two bytes make 6, which leaves out the NUL that lies right behind them in the
  // array.
  ASSERT_EQ(RegSetValueEx(root_.Get(), u"PCPath", REG_SZ, reinterpret_cast<const BYTE*>(text), 6), ERROR_SUCCESS);
  DWORD length = 0;
  ASSERT_EQ(RegQueryValueEx(root_.Get(), u"PCPath", nullptr, nullptr, &length), ERROR_SUCCESS);
  EXPECT_EQ(length, 6u);
  BYTE exact[6];
  length = sizeof exact;
  EXPECT_EQ(RegQueryValueEx(root_.Get(), u"PCPath", nullptr, exact, &length), ERROR_SUCCESS);
  EXPECT_EQ(length, 6u);
}

TEST_F(Win32Registry, EnumerationIsInNameOrderWithoutRegardToCase) {
  // Made out of order, and each name serves as a subkey and as a value, so that both enumerations
  // can be held against one list.
  for (const char16_t* name : {u"delta", u"Alpha", u"charlie", u"Bravo"}) {
    UniqueKey key;
    ASSERT_EQ(RegCreateKeyEx(root_.Get(), name, key.Put()), ERROR_SUCCESS);
    ASSERT_EQ(SetStringValue(root_.Get(), name, u"x"), ERROR_SUCCESS);
  }
  std::vector<std::u16string> keys, values;
  std::u16string name;
  // The index counts up from 0 until the first result other than success. Nothing may be added or
  // removed meanwhile, as that would shift the entries.
  for (DWORD i = 0; RegEnumKey(root_.Get(), i, &name) == ERROR_SUCCESS; ++i) keys.push_back(name);
  for (DWORD i = 0; RegEnumValue(root_.Get(), i, &name, nullptr, nullptr) == ERROR_SUCCESS; ++i) values.push_back(name);
  const std::vector<std::u16string> expected{u"Alpha", u"Bravo", u"charlie", u"delta"};
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(values, expected);
}

TEST_F(Win32Registry, AnOverrideIsReadThroughEveryHandleOfItsKeyAndNeverStored) {
  ASSERT_EQ(SetStringValue(root_.Get(), u"Device", u"Stored"), ERROR_SUCCESS);
  const std::u16string text = u"Work";
  std::vector<BYTE> bytes;
  // The override takes raw bytes, low byte first: 'W' becomes 0x57 0x00, and "Work" with its NUL
  // makes 10 bytes.
  for (char16_t c : text + u'\0') {
    bytes.push_back(static_cast<BYTE>(c & 0xFF));
    bytes.push_back(static_cast<BYTE>(c >> 8));
  }
  ASSERT_EQ(SetValueOverride(HKEY_CURRENT_USER, std::u16string(kRoot), u"DEVICE", REG_SZ, bytes), ERROR_SUCCESS);

  UniqueKey software, same;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"SOFTWARE", software.Put()), ERROR_SUCCESS);
  // The key is reached through another handle and in another case than the override named, so the
  // match has to be by key and not by handle or spelling.
  ASSERT_EQ(RegOpenKeyEx(software.Get(), u"DABACKUP-TESTS\\Registry", same.Put()), ERROR_SUCCESS);
  std::u16string read;
  EXPECT_EQ(GetStringValue(same.Get(), u"Device", &read), ERROR_SUCCESS);
  EXPECT_EQ(read, u"Work");
  ClearValueOverrides();
  // The stored text shows again, so the override hid it without writing over it.
  EXPECT_EQ(GetStringValue(same.Get(), u"Device", &read), ERROR_SUCCESS);
  EXPECT_EQ(read, u"Stored");
}

}  // namespace
}  // namespace dab::reg
