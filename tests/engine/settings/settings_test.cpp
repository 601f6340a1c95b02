// The engine's settings in the registry: defaults written back, the acceptance rules of
// DataPath, AutoEnable's clamp, and the per-drive Backup choice.

#include <gtest/gtest.h>

#include <cstring>

#include "engine/settings/settings.h"
#include "test_support/temp_home.h"

namespace dab::engine {
namespace {

using namespace dab::reg;

// Stores registry values as raw bytes, loads them through the engine's settings functions, and
// checks both the fields of EngineSettings and the bytes written back. Set and Query work below
// any text helper, so a test can store a wrong type, an odd length or a single byte. LoadSettings
// settles the device name first; the tests for AutoEnable and for the drives therefore call it
// before anything else.
constexpr char16_t kDeviceKey[] = u"SOFTWARE\\Corvanta\\B417PhoneDock\\EPOCDevices\\EPOCUser";
constexpr char16_t kBackupKey[] = u"SOFTWARE\\Corvanta\\B417PhoneDock\\EPOCDevices\\EPOCUser\\EngineSettings\\Backup";
constexpr char16_t kCopyAnywhereKey[] =
    u"SOFTWARE\\Corvanta\\B417PhoneDock\\EPOCDevices\\EPOCUser\\EngineSettings\\ControlPanel\\CopyAnywhere";

struct Value {
  // The code of the first registry call that failed, or 0; when opening the key or asking for the
  // size fails, data stays empty.
  LONG status = 0;
  DWORD type = 0;
  std::vector<BYTE> data;
};

Value Query(std::u16string_view keyPath, std::u16string_view name) {
  Value v;
  UniqueKey key;
  if ((v.status = RegOpenKeyEx(HKEY_CURRENT_USER, keyPath, key.Put())) != 0) return v;
  DWORD length = 0;
  // Without a buffer the call reports only the type and the length in bytes, which sizes data for
  // the second call.
  if ((v.status = RegQueryValueEx(key.Get(), name, &v.type, nullptr, &length)) != 0) return v;
  v.data.resize(length);
  v.status = RegQueryValueEx(key.Get(), name, &v.type, v.data.data(), &length);
  return v;
}

void Set(std::u16string_view keyPath, std::u16string_view name, DWORD type, std::vector<BYTE> data) {
  UniqueKey key;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, keyPath, key.Put()), 0);
  // The length is that of the given bytes, even if it is odd or 0, so malformed values reach the
  // registry unchanged.
  ASSERT_EQ(RegSetValueEx(key.Get(), name, type, data.data(), static_cast<DWORD>(data.size())), 0);
}

std::vector<BYTE> Utf16(std::u16string_view text, bool nul = true) {
  std::vector<BYTE> out;
  // Low byte first, as the registry stores text: the letter D becomes 0x44, 0x00. With nul false
  // the value ends at its last character.
  for (char16_t c : text) out.insert(out.end(), {static_cast<BYTE>(c), static_cast<BYTE>(c >> 8)});
  if (nul) out.insert(out.end(), {0, 0});
  return out;
}

// The shape in which the engine writes its own text values: 260 UTF-16 units with zeros after the
// text. So "3" is stored as 0x33 followed by 519 zero bytes.
std::vector<BYTE> Fixed520(std::u16string_view text) {
  std::vector<BYTE> out = Utf16(text);
  out.resize(520, 0);
  return out;
}

class SettingsTest : public ::testing::Test {
 protected:
  dab::test::TempHome home_;
  EngineSettings state_;
};

TEST_F(SettingsTest, AFirstLoadWritesTheDefaults) {
  // The home is new, so no value exists and each default comes from the engine.
  LoadSettings(state_);
  EXPECT_EQ(state_.DeviceName, u"EPOCUser");
  EXPECT_EQ(state_.DataPath, u"");
  EXPECT_EQ(state_.NumArchiveLevels, 3);
  Value device = Query(kDeviceSelectionKey, u"");
  EXPECT_EQ(device.type, REG_SZ);
  EXPECT_EQ(device.data, Fixed520(u"EPOCUser"));
  EXPECT_EQ(Query(kBackupKey, u"NumArchiveLevels").data, Fixed520(u"3"));
}

TEST_F(SettingsTest, TheDeviceKeyFollowsTheSelectedDevice) {
  // The selected device is the unnamed value of this key, and its text names the device's own key
  // as it stands, apostrophe and space included.
  Set(kDeviceSelectionKey, u"", REG_SZ, Utf16(u"Ann's phone"));
  Set(u"SOFTWARE\\Corvanta\\B417PhoneDock\\EPOCDevices\\Ann's phone", u"DataPath", REG_SZ, Utf16(u"E:\\Ann"));
  LoadSettings(state_);
  EXPECT_EQ(state_.DeviceName, u"Ann's phone");
  EXPECT_EQ(state_.DataPath, u"E:\\Ann");
  // A one-byte value takes the default again.
  Set(kDeviceSelectionKey, u"", REG_SZ, {0});
  LoadSettings(state_);
  EXPECT_EQ(state_.DeviceName, u"EPOCUser");
}

TEST_F(SettingsTest, DataPathIsAcceptedOnlyInItsProperForm) {
  struct Case {
    DWORD type;
    std::vector<BYTE> data;
    std::u16string expected;
  } cases[] = {
      {REG_SZ, Utf16(u"D:\\Backups\\Phone\\"), u"D:\\Backups\\Phone"},  // one trailing backslash goes
      {REG_SZ, Utf16(u"D:\\x", false), u"D:\\x"},                     // no NUL: cut at the length
      {REG_EXPAND_SZ, Utf16(u"D:\\y"), u"(kept)"},
      {REG_SZ, {'D', 0, ':'}, u"(kept)"},                               // odd length
      {REG_SZ, {}, u"(kept)"},                                          // empty
      {REG_SZ, Fixed520(u"D:\\z"), u"(kept)"},                          // 520 bytes
  };
  for (const Case& c : cases) {
    Set(kDeviceKey, u"DataPath", c.type, c.data);
    // A marker set before each load: a refused value leaves the field alone, so the marker is
    // still there afterwards.
    state_.DataPath = u"(kept)";
    LoadSettings(state_);
    EXPECT_EQ(state_.DataPath, c.expected);
  }
}

TEST_F(SettingsTest, NumArchiveLevelsReadsItsLeadingDigits) {
  // Reading stops at the first character that is no digit, so 12abc gives 12, and a leading space
  // is skipped. Text without digits gives 0 and not the default of 3.
  const std::pair<std::u16string, WORD> cases[] = {{u"0", 0}, {u"12abc", 12}, {u"abc", 0}, {u" 7", 7}};
  for (const auto& [text, levels] : cases) {
    Set(kBackupKey, u"NumArchiveLevels", REG_SZ, Utf16(text));
    LoadSettings(state_);
    EXPECT_EQ(state_.NumArchiveLevels, levels);
  }
  // One byte is not even a whole character. Unlike "abc", such a value counts as missing: the
  // default 3 is used and written over it.
  Set(kBackupKey, u"NumArchiveLevels", REG_SZ, {0});
  LoadSettings(state_);
  EXPECT_EQ(state_.NumArchiveLevels, 3);
  EXPECT_EQ(Query(kBackupKey, u"NumArchiveLevels").data, Fixed520(u"3"));
}

TEST_F(SettingsTest, AutoEnableIsClampedAndCreatedWhenMissing) {
  LoadSettings(state_);
  ReadAutoEnable(state_);  // no key: created with 1
  EXPECT_EQ(state_.AutoEnable, 1);
  Value created = Query(kCopyAnywhereKey, u"AutoEnable");
  EXPECT_EQ(created.type, REG_DWORD);
  EXPECT_EQ(created.data, (std::vector<BYTE>{1, 0, 0, 0}));

  // The bytes are 7 with the lowest byte first. Reading clamps it to 1 in the state; the lines
  // below show that writing clamps as well.
  Set(kCopyAnywhereKey, u"AutoEnable", REG_DWORD, {7, 0, 0, 0});
  ReadAutoEnable(state_);
  EXPECT_EQ(state_.AutoEnable, 1);
  state_.AutoEnable = 7;
  WriteAutoEnable(state_);
  EXPECT_EQ(Query(kCopyAnywhereKey, u"AutoEnable").data, (std::vector<BYTE>{1, 0, 0, 0}));
  // Zero has to survive both directions, or a session could not switch the setting off.
  state_.AutoEnable = 0;
  WriteAutoEnable(state_);
  ReadAutoEnable(state_);
  EXPECT_EQ(state_.AutoEnable, 0);
}

TEST_F(SettingsTest, DriveBackupDefaultsToOneAndReadsDigits) {
  LoadSettings(state_);
  const std::u16string driveKey = std::u16string(kBackupKey) + u"\\Drives\\Memory card";
  LONG backup = -1;
  ReadDriveBackup(state_, u"Memory card", &backup);
  EXPECT_EQ(backup, 1);
  // The choice is stored as text in 520 bytes, unlike AutoEnable, which is a REG_DWORD.
  EXPECT_EQ(Query(driveKey, u"Backup").data, Fixed520(u"1"));
  WriteDriveBackup(state_, u"Memory card", 0);
  ReadDriveBackup(state_, u"Memory card", &backup);
  EXPECT_EQ(backup, 0);
  EXPECT_EQ(Query(driveKey, u"Backup").data, Fixed520(u"0"));
  // Text without digits reads as 0, so the drive is left out of the backup; only the missing value
  // above gave the default of 1.
  Set(driveKey, u"Backup", REG_SZ, Utf16(u"abc"));
  ReadDriveBackup(state_, u"Memory card", &backup);
  EXPECT_EQ(backup, 0);
}

}  // namespace
}  // namespace dab::engine
