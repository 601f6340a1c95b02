// Keys and values: lengths, types, Win32 results, names without regard to case, deletion rules.

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "platform/registry/registry.h"
#include "platform/registry/temp_home.h"

namespace dab::reg {
namespace {

// Runs the registry calls against a private home folder, so each test starts from an empty
// database and leaves nothing behind. Tests mostly get their handles from Create, which parks them
// in opened_ for closing, and check stored bytes through Read. Calls report failure by Win32
// result code, so the tests compare codes and then the outputs, including what a failed call does
// to them. Several tests hold two handles to one key, because names, overrides and deletion have
// to look the same through both.
class RegistryTest : public ::testing::Test {
 protected:
  // The handle returned is borrowed: opened_ owns it until the test ends, so a test must not close
  // it itself. Missing parent keys along the path are created too.
  HKEY Create(std::u16string_view path, HKEY parent = HKEY_CURRENT_USER) {
    HKEY key = HKEY::Null;
    EXPECT_EQ(RegCreateKeyEx(parent, path, &key), ERROR_SUCCESS);
    opened_.emplace_back(key);
    return key;
  }
  // Asks twice, as Win32 callers do: the first call passes no buffer and learns the length, the
  // second fills a vector of just that size. A value that is absent fails the expectations here,
  // so tests for absence call RegQueryValueEx directly.
  static std::vector<BYTE> Read(HKEY key, std::u16string_view name, DWORD* type = nullptr) {
    DWORD length = 0;
    EXPECT_EQ(RegQueryValueEx(key, name, nullptr, nullptr, &length), ERROR_SUCCESS);
    std::vector<BYTE> data(length);
    EXPECT_EQ(RegQueryValueEx(key, name, type, data.data(), &length), ERROR_SUCCESS);
    EXPECT_EQ(length, data.size());
    return data;
  }

  test::TempHome home_;
  // Declared after home_ so that it is destroyed first: the handles are closed while the registry
  // is still open and its folder still exists.
  std::vector<UniqueKey> opened_;
};

struct StoredCase {
  const char* what;
  DWORD type;
  std::vector<BYTE> bytes;
};

// Builds a fixed 520-byte buffer, room for 260 UTF-16 units in little-endian order. Only the low
// byte of each unit is written, so the text must stay within U+00FF and 260 units. "EPOCUser"
// fills the first 16 bytes and the other 504 stay zero.
std::vector<BYTE> Text520(std::u16string_view text) {
  std::vector<BYTE> bytes(520, 0);
  for (std::size_t i = 0; i < text.size(); ++i) bytes[2 * i] = static_cast<BYTE>(text[i]);
  return bytes;
}

TEST_F(RegistryTest, ValueKeepsItsTypeBytesAndLength) {
  // The lengths matter as much as the bytes: text is stored as given, with no NUL added or
  // trimmed, and a type number without a name is kept as it is.
  const std::vector<StoredCase> cases = {
      {"one byte", REG_SZ, {0}},
      {"520-byte text with zero fill", REG_SZ, Text520(u"EPOCUser")},
      {"text without its NUL (18 bytes)", REG_SZ, {'A', 0, 'p', 0, 'a', 0, 'r', 0, 't', 0, 'm', 0, 'e', 0, 'n', 0, 't', 0}},
      {"expandable text", REG_EXPAND_SZ, {'%', 0, 'X', 0, '%', 0, 0, 0}},
      {"dword", REG_DWORD, {7, 0, 0, 0}},
      {"empty binary", REG_BINARY, {}},
      {"binary with NULs", REG_BINARY, {0, 0xFF, 0, 1}},
      {"odd type number", 0x12345, {1, 2, 3}},
  };
  HKEY key = Create(u"Software\\Values");
  // Every pass overwrites the same value, so a short value after a long one also shows that no old
  // tail survives: 18 bytes follow 520.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(RegSetValueEx(key, u"v", c.type, c.bytes.data(), static_cast<DWORD>(c.bytes.size())), ERROR_SUCCESS);
    DWORD type = 0;
    // Starts at a length that no case has, so a call that leaves it untouched is noticed, even for
    // the empty value whose length is 0.
    DWORD length = 12345;
    ASSERT_EQ(RegQueryValueEx(key, u"v", &type, nullptr, &length), ERROR_SUCCESS);  // size only
    EXPECT_EQ(length, c.bytes.size());
    EXPECT_EQ(type, c.type);
    type = 0;
    EXPECT_EQ(Read(key, u"v", &type), c.bytes);
    EXPECT_EQ(type, c.type);
  }
}

TEST_F(RegistryTest, SmallBufferReportsMoreDataWithTheLengthNeeded) {
  HKEY key = Create(u"Software\\Values");
  auto text = Text520(u"3");
  ASSERT_EQ(RegSetValueEx(key, u"NumArchiveLevels", REG_SZ, text.data(), 520), ERROR_SUCCESS);

  // One byte short of the 520 needed, the tightest buffer that must fail. The 0xAA fill differs
  // from the text's first byte, '3' (0x33), so even a partial copy would show in small[0].
  std::array<BYTE, 519> small{};
  small.fill(0xAA);
  DWORD length = small.size();
  DWORD type = 0;
  EXPECT_EQ(RegQueryValueEx(key, u"NumArchiveLevels", &type, small.data(), &length), ERROR_MORE_DATA);
  EXPECT_EQ(length, 520u);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(small[0], 0xAA) << "nothing is copied into a buffer that is too small";

  std::array<BYTE, 600> large{};
  // The length goes in as the capacity, 600, and comes back as the size of the value, 520.
  length = large.size();
  EXPECT_EQ(RegQueryValueEx(key, u"NumArchiveLevels", nullptr, large.data(), &length), ERROR_SUCCESS);
  EXPECT_EQ(length, 520u);
}

TEST_F(RegistryTest, AbsentValuesAndKeysAreNotFound) {
  HKEY key = Create(u"Software\\Values");
  DWORD length = 4;
  BYTE data[4];
  EXPECT_EQ(RegQueryValueEx(key, u"missing", nullptr, data, &length), ERROR_FILE_NOT_FOUND);
  // The empty name means the key's default value. A key that exists need not have one, and the
  // query may leave out all its outputs when only existence matters.
  EXPECT_EQ(RegQueryValueEx(key, u"", nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(RegDeleteValue(key, u"missing"), ERROR_FILE_NOT_FOUND);

  // Starts as a non-null handle to prove that a failed open resets the output to Null instead of
  // leaving a stale handle behind.
  HKEY opened = HKEY{12345};
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"Software\\Nothing", &opened), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(opened, HKEY::Null);
  EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, u"Software\\Nothing"), ERROR_FILE_NOT_FOUND);
}

// The É and é in the last key name make this more than an ASCII check: case folding must also
// cover accented letters.
TEST_F(RegistryTest, NamesCompareWithoutCaseAndKeepTheirFirstSpelling) {
  DWORD disposition = 0;
  HKEY first = HKEY::Null;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"Software\\Corvanta\\Épreuve", &first, &disposition), ERROR_SUCCESS);
  UniqueKey closeFirst(first);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  ASSERT_EQ(SetStringValue(first, u"DataPath", u"D:\\Backups"), ERROR_SUCCESS);

  HKEY second = HKEY::Null;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"SOFTWARE\\corvanta\\éPREUVE", &second, &disposition), ERROR_SUCCESS);
  UniqueKey closeSecond(second);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  // Written through the second handle and in another spelling, this must replace DataPath and not
  // add a second value. The enumeration below therefore finds one entry, under its first spelling
  // but with the new data.
  ASSERT_EQ(SetStringValue(second, u"DATAPATH", u"E:\\Other"), ERROR_SUCCESS);

  std::u16string text;
  ASSERT_EQ(GetStringValue(first, u"datapath", &text), ERROR_SUCCESS);
  EXPECT_EQ(text, u"E:\\Other");

  std::u16string name;
  std::vector<BYTE> data;
  ASSERT_EQ(RegEnumValue(first, 0, &name, nullptr, &data), ERROR_SUCCESS);
  EXPECT_EQ(name, u"DataPath");
  EXPECT_EQ(RegEnumValue(first, 1, &name, nullptr, &data), ERROR_NO_MORE_ITEMS);

  // Opens the existing key, since Create accepts keys that are already there. Enumeration then
  // gives the names as first written, not as the later calls spelled them.
  HKEY software = Create(u"software");
  ASSERT_EQ(RegEnumKey(software, 0, &name), ERROR_SUCCESS);
  EXPECT_EQ(name, u"Corvanta");
  HKEY corvanta = Create(u"Corvanta", software);
  ASSERT_EQ(RegEnumKey(corvanta, 0, &name), ERROR_SUCCESS);
  EXPECT_EQ(name, u"Épreuve");
}

TEST_F(RegistryTest, EnumerationIsInNameOrderAndEnds) {
  HKEY key = Create(u"Software\\Enum");
  // Added out of order and in mixed case. Plain code unit order would put "C" (0x43) before "a"
  // (0x61); the expected a, b, C shows that sorting ignores case as well.
  for (auto name : {u"b", u"C", u"a"}) {
    Create(name, key);
    ASSERT_EQ(SetStringValue(key, name, u"x"), ERROR_SUCCESS);
  }
  std::u16string name;
  std::vector<std::u16string> keys, values;
  // The loop stops at any result other than success, so the check after the loops confirms that
  // index 3 fails because the items ran out.
  for (DWORD i = 0; RegEnumKey(key, i, &name) == ERROR_SUCCESS; ++i) keys.push_back(name);
  for (DWORD i = 0; RegEnumValue(key, i, &name, nullptr, nullptr) == ERROR_SUCCESS; ++i) values.push_back(name);
  EXPECT_EQ(keys, (std::vector<std::u16string>{u"a", u"b", u"C"}));
  EXPECT_EQ(values, keys);
  EXPECT_EQ(RegEnumKey(key, 3, &name), ERROR_NO_MORE_ITEMS);
}

TEST_F(RegistryTest, StringValuesAreWrittenWithOneNul) {
  HKEY key = Create(u"Software\\Text");
  // Nine letters and one NUL make ten UTF-16 units, hence the 20 bytes expected below.
  ASSERT_EQ(SetStringValue(key, u"", u"Apartment"), ERROR_SUCCESS);
  DWORD type = 0;
  auto bytes = Read(key, u"", &type);
  EXPECT_EQ(bytes.size(), 20u);
  EXPECT_EQ(type, REG_SZ);

  ASSERT_EQ(SetStringValue(key, u"Expand", u"%HOME%", REG_EXPAND_SZ), ERROR_SUCCESS);
  std::u16string text;
  // Expandable text is returned as stored: %HOME% is not replaced, and the closing NUL is not part
  // of the string.
  ASSERT_EQ(GetStringValue(key, u"Expand", &text), ERROR_SUCCESS);
  EXPECT_EQ(text, u"%HOME%");

  DWORD number = 1;
  ASSERT_EQ(RegSetValueEx(key, u"Number", REG_DWORD, reinterpret_cast<BYTE*>(&number), 4), ERROR_SUCCESS);
  // A DWORD is not text, so the string reader refuses it by type even though the value exists.
  EXPECT_EQ(GetStringValue(key, u"Number", &text), ERROR_INVALID_DATA);
}

TEST_F(RegistryTest, OverrideIsReadInThisProcessOnlyAndNeverStored) {
  HKEY device = Create(u"Software\\Corvanta\\Device");
  ASSERT_EQ(SetStringValue(device, u"", u"Stored"), ERROR_SUCCESS);
  // Raw bytes as a REG_SZ holds them, closing NUL included, because an override is given in stored
  // form and Read returns it byte for byte.
  const std::vector<BYTE> phone = {'P', 0, 'h', 0, 'o', 0, 'n', 0, 'e', 0, 0, 0};
  // Spelled differently from the stored key: names compare without regard to case.
  ASSERT_EQ(SetValueOverride(HKEY_CURRENT_USER, u"SOFTWARE\\corvanta\\DEVICE", u"", REG_SZ, phone), ERROR_SUCCESS);

  std::u16string text;
  ASSERT_EQ(GetStringValue(device, u"", &text), ERROR_SUCCESS);
  EXPECT_EQ(text, u"Phone");
  HKEY again = Create(u"Software\\Corvanta\\Device");
  EXPECT_EQ(Read(again, u""), phone) << "a new handle sees it too";
  std::u16string name;
  DWORD type = 0;
  std::vector<BYTE> stored;
  // Enumeration bypasses the override, which makes it the way to look at the database while the
  // override is active.
  ASSERT_EQ(RegEnumValue(device, 0, &name, &type, &stored), ERROR_SUCCESS);
  EXPECT_EQ(stored, (std::vector<BYTE>{'S', 0, 't', 0, 'o', 0, 'r', 0, 'e', 0, 'd', 0, 0, 0})) << "enumeration shows what is stored";

  // A write goes to the database; the override still answers reads.
  ASSERT_EQ(SetStringValue(device, u"", u"Written"), ERROR_SUCCESS);
  ASSERT_EQ(GetStringValue(device, u"", &text), ERROR_SUCCESS);
  EXPECT_EQ(text, u"Phone");
  // Other values and keys are read as stored; an override of a missing key creates the key.
  EXPECT_EQ(GetStringValue(device, u"Other", &text), ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(SetValueOverride(HKEY_CURRENT_USER, u"Software\\New", u"Name", REG_SZ, phone), ERROR_SUCCESS);
  UniqueKey created;
  // The key was really created, while the value Name lives only in the override: once overrides
  // are cleared, the key still opens but Name is not found.
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"Software\\New", created.Put()), ERROR_SUCCESS);

  // From here on reads reach the database again and find "Written", so the earlier write was
  // stored although the override hid it.
  ClearValueOverrides();
  ASSERT_EQ(GetStringValue(device, u"", &text), ERROR_SUCCESS);
  EXPECT_EQ(text, u"Written");
  EXPECT_EQ(GetStringValue(created.Get(), u"Name", &text), ERROR_FILE_NOT_FOUND);
}

// Deletion has to go from the leaf upwards: the parent is refused while InProcServer32 exists and
// is accepted once it is gone. The refused attempt must leave the parent in place. The handle in
// clsid stays open throughout and does not block the deletion.
TEST_F(RegistryTest, KeyWithSubkeysCannotBeDeleted) {
  HKEY clsid = Create(u"CLSID\\{DA10003F-B417-4DBE-A13A-AB798F48E4FD}\\InProcServer32", HKEY_CLASSES_ROOT);
  ASSERT_EQ(SetStringValue(clsid, u"ThreadingModel", u"Apartment"), ERROR_SUCCESS);
  const std::u16string_view parent = u"CLSID\\{DA10003F-B417-4DBE-A13A-AB798F48E4FD}";

  EXPECT_EQ(RegDeleteKey(HKEY_CLASSES_ROOT, parent), ERROR_ACCESS_DENIED);
  HKEY still = HKEY::Null;
  ASSERT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, parent, &still), ERROR_SUCCESS);
  RegCloseKey(still);

  EXPECT_EQ(RegDeleteKey(HKEY_CLASSES_ROOT, std::u16string(parent) + u"\\InProcServer32"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKey(HKEY_CLASSES_ROOT, parent), ERROR_SUCCESS);
  EXPECT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, parent, &still), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryTest, DeleteTreeRemovesEverythingBelow) {
  HKEY deep = Create(u"Software\\Tree\\a\\b\\c");
  ASSERT_EQ(SetStringValue(deep, u"v", u"x"), ERROR_SUCCESS);
  Create(u"Software\\Tree\\d");
  EXPECT_EQ(RegDeleteTree(HKEY_CURRENT_USER, u"Software\\Tree"), ERROR_SUCCESS);
  HKEY gone = HKEY::Null;
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"Software\\Tree", &gone), ERROR_FILE_NOT_FOUND);
  // The handle outlives its key, and the result tells the two situations apart: opening the path
  // reports not found, while using the old handle reports a deleted key.
  EXPECT_EQ(RegQueryValueEx(deep, u"v", nullptr, nullptr, nullptr), ERROR_KEY_DELETED);
  HKEY software = HKEY::Null;
  EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"Software", &software), ERROR_SUCCESS);
  RegCloseKey(software);
}

// The handle stays open, but reads, writes and the creation of subkeys through it all fail with
// the same code.
TEST_F(RegistryTest, KeyDeletedThroughAnotherHandleReportsKeyDeleted) {
  HKEY key = Create(u"Software\\Doomed");
  ASSERT_EQ(RegDeleteKey(HKEY_CURRENT_USER, u"Software\\Doomed"), ERROR_SUCCESS);
  DWORD length = 0;
  EXPECT_EQ(RegQueryValueEx(key, u"v", nullptr, nullptr, &length), ERROR_KEY_DELETED);
  EXPECT_EQ(SetStringValue(key, u"v", u"x"), ERROR_KEY_DELETED);
  HKEY child = HKEY::Null;
  EXPECT_EQ(RegCreateKeyEx(key, u"child", &child), ERROR_KEY_DELETED);

  // A key made again under the same name is a new key: the old handle does not reach it.
  Create(u"Software\\Doomed");
  EXPECT_EQ(SetStringValue(key, u"v", u"x"), ERROR_KEY_DELETED);
}

// Calls RegCreateKeyEx directly instead of Create, because opened_ would close the handle a second
// time when the test ends.
TEST_F(RegistryTest, HandlesAreValidUntilClosedAndHivesNeedNoClosing) {
  HKEY key = HKEY::Null;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"Software", &key), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueEx(key, u"", nullptr, nullptr, nullptr), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
  // Closing a hive succeeds without ending its use: the last check still gets an answer about
  // HKEY_CURRENT_USER, access denied and not an invalid handle.
  EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
  EXPECT_EQ(SetStringValue(HKEY_LOCAL_MACHINE, u"", u"hive value"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKey(HKEY_CURRENT_USER, u""), ERROR_ACCESS_DENIED) << "a hive cannot be deleted";
}

// Covers a leading backslash, an empty name between two backslashes, a lone surrogate that is not
// valid UTF-16, and a missing output. A data buffer needs a length beside it, and a null data
// pointer is refused when the length is 4.
TEST_F(RegistryTest, MalformedArgumentsAreRefused) {
  HKEY key = HKEY::Null;
  EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"\\Software", &key), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"Software\\\\Corvanta", &key), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, std::u16string(1, u'\xD800'), &key), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"Software", nullptr), ERROR_INVALID_PARAMETER);
  BYTE data[4];
  EXPECT_EQ(RegQueryValueEx(HKEY_CURRENT_USER, u"v", nullptr, data, nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(RegSetValueEx(HKEY_CURRENT_USER, u"v", REG_BINARY, nullptr, 4), ERROR_INVALID_PARAMETER);
}

}  // namespace
}  // namespace dab::reg
