/*
 * Moves the handset's settings between the current user's registry and an EngineSettings that the
 * caller owns. Apart from the key that stores the selected device, the key paths are built from
 * the device name, so the name has to be loaded before the other settings are read or written.
 * Text values go through one bounded reader and one fixed-size writer; AutoEnable alone travels as
 * four raw bytes.
 */
#include "engine/settings/settings.h"

#include <cstring>
#include <vector>

#include "platform/base/text.h"
#include "platform/base/ui_hooks.h"
#include "platform/registry/home.h"

namespace dab::engine {
namespace {

using reg::HKEY_CURRENT_USER;
using reg::UniqueKey;

struct ReadResult {
  LONG status = 0;
  DWORD type = 0;
  DWORD length = 0;
  std::u16string text;  // the data as UTF-16, up to its first NUL or its length
};

// Reads up to kSettingTextBytes bytes of a value, as the engine reads its text settings.
ReadResult ReadSettingValue(reg::HKEY key, std::u16string_view valueName) {
  std::vector<BYTE> data(kSettingTextBytes);
  ReadResult result;
  result.length = static_cast<DWORD>(data.size());
  result.status = reg::RegQueryValueEx(key, valueName, &result.type, data.data(), &result.length);
  // A failed read leaves the text empty. A value of more than 520 bytes ends here too, since the
  // buffer does not grow.
  if (result.status != ERROR_SUCCESS) return result;
  // Units are stored low byte first. The bound on i + 1 drops an odd last byte (5 bytes give two
  // units), and stopping at the first NUL sheds the zero fill of a 520-byte value.
  for (std::size_t i = 0; i + 1 < result.length; i += 2) {
    char16_t c = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    if (c == u'\0') break;
    result.text.push_back(c);
  }
  return result;
}

// A value that is absent, or one whose data is a single byte, takes the default.
bool TakesDefault(const ReadResult& read) {
  return read.status == ERROR_FILE_NOT_FOUND || (read.status == ERROR_SUCCESS && read.length == 1);
}

std::u16string AutoEnableKeyPath(std::u16string_view deviceName) {
  return DeviceKeyPath(deviceName) + u"\\EngineSettings\\ControlPanel\\CopyAnywhere";
}

LONG WriteDword(reg::HKEY key, std::u16string_view valueName, DWORD value) {
  BYTE data[4];
  std::memcpy(data, &value, sizeof data);
  return reg::RegSetValueEx(key, valueName, reg::REG_DWORD, data, sizeof data);
}

// The cast turns a negative number into a large one, so -1 becomes 1 just as 7 does; 0 and 1 pass
// unchanged.
LONG ClampedAutoEnable(LONG value) { return static_cast<DWORD>(value) > 1 ? 1 : value; }

void LoadDeviceName(EngineSettings& state) {
  UniqueKey key;
  if (reg::RegCreateKeyEx(HKEY_CURRENT_USER, kDeviceSelectionKey, key.Put()) != ERROR_SUCCESS) return;
  ReadResult read = ReadSettingValue(key.Get(), u"");
  // A failure other than an absent value passes both branches, so the name loaded earlier stays.
  if (TakesDefault(read)) {
    state.DeviceName = kDefaultDeviceName;
    WriteSettingText(key.Get(), u"", kDefaultDeviceName);
  } else if (read.status == ERROR_SUCCESS) {
    state.DeviceName = std::move(read.text);
  }
}

void LoadDataPath(EngineSettings& state) {
  UniqueKey key;
  // Opened, not created: a device without a key stays without one, and DataPath keeps its earlier
  // value.
  if (reg::RegOpenKeyEx(HKEY_CURRENT_USER, DeviceKeyPath(state.DeviceName), key.Put()) != ERROR_SUCCESS) return;
  ReadResult read = ReadSettingValue(key.Get(), u"DataPath");
  // Accepts just a REG_SZ of 2 to 518 bytes in whole UTF-16 units; with other data the earlier
  // path stays.
  if (read.status != ERROR_SUCCESS || read.type != reg::REG_SZ || read.length == 0 ||
      read.length >= kSettingTextBytes || read.length % 2 != 0)
    return;
  if (!read.text.empty() && read.text.back() == u'\\') read.text.pop_back();
  state.DataPath = std::move(read.text);
}

void LoadNumArchiveLevels(EngineSettings& state) {
  UniqueKey key;
  if (reg::RegCreateKeyEx(HKEY_CURRENT_USER, BackupSettingsKeyPath(state.DeviceName), key.Put()) != ERROR_SUCCESS)
    return;
  ReadResult read = ReadSettingValue(key.Get(), u"NumArchiveLevels");
  if (TakesDefault(read)) {
    WriteSettingText(key.Get(), u"NumArchiveLevels", u"3");
    state.NumArchiveLevels = 3;
  } else {
    long levels = read.status == ERROR_SUCCESS ? text::ParseLeadingDecimal(read.text) : 0;
    state.NumArchiveLevels = static_cast<WORD>(levels);
  }
}

}  // namespace

std::u16string UserExclusionFilePath(std::u16string_view deviceName) {
  return text::FromUtf8((HomeFolder() / "exclusions").string()) + u"/" + std::u16string(deviceName) + u".txt";
}

std::u16string DeviceKeyPath(std::u16string_view deviceName) {
  std::u16string path(kDevicesKey);
  path += u'\\';
  path += deviceName;
  return path;
}

std::u16string BackupSettingsKeyPath(std::u16string_view deviceName) {
  return DeviceKeyPath(deviceName) + u"\\EngineSettings\\Backup";
}

LONG WriteSettingText(reg::HKEY key, std::u16string_view valueName, std::u16string_view text, DWORD dataBytes) {
  // The NUL counts too: 259 units need (259 + 1) * 2 = 520 bytes and just fit the default size,
  // while 260 need 522 and are refused before the registry is touched.
  if ((text.size() + 1) * 2 > dataBytes) return ERROR_INVALID_PARAMETER;
  std::vector<BYTE> data(dataBytes, 0);
  // The buffer starts as zeros, so filling in the text alone also leaves its NUL and the fill
  // behind it.
  for (std::size_t i = 0; i < text.size(); ++i) {
    data[2 * i] = static_cast<BYTE>(text[i]);
    data[2 * i + 1] = static_cast<BYTE>(text[i] >> 8);
  }
  return reg::RegSetValueEx(key, valueName, reg::REG_SZ, data.data(), dataBytes);
}

void LoadSettings(EngineSettings& state) {
  LoadDeviceName(state);
  LoadDataPath(state);
  LoadNumArchiveLevels(state);
}

void ReadAutoEnable(EngineSettings& state) {
  const std::u16string path = AutoEnableKeyPath(state.DeviceName);
  UniqueKey key;
  if (reg::RegOpenKeyEx(HKEY_CURRENT_USER, path, key.Put()) == ERROR_SUCCESS) {
    // The value is read over the engine's own: a shorter value changes only its first bytes.
    BYTE data[4];
    std::memcpy(data, &state.AutoEnable, sizeof data);
    DWORD length = sizeof data;
    if (reg::RegQueryValueEx(key.Get(), u"AutoEnable", nullptr, data, &length) == ERROR_SUCCESS)
      std::memcpy(&state.AutoEnable, data, sizeof data);
    // Runs even when the query failed, so an out-of-range number already in the state is brought
    // to 1 as well.
    state.AutoEnable = ClampedAutoEnable(state.AutoEnable);
    return;
  }
  // Reached when the key does not open. If it cannot be created either, AutoEnable keeps its
  // value.
  if (reg::RegCreateKeyEx(HKEY_CURRENT_USER, path, key.Put()) != ERROR_SUCCESS) return;
  state.AutoEnable = 1;
  WriteDword(key.Get(), u"AutoEnable", static_cast<DWORD>(state.AutoEnable));
}

void WriteAutoEnable(EngineSettings& state) {
  const std::u16string path = AutoEnableKeyPath(state.DeviceName);
  UniqueKey key;
  if (reg::RegOpenKeyEx(HKEY_CURRENT_USER, path, key.Put()) == ERROR_SUCCESS) {
    state.AutoEnable = ClampedAutoEnable(state.AutoEnable);
    WriteDword(key.Get(), u"AutoEnable", static_cast<DWORD>(state.AutoEnable));
    return;
  }
  if (reg::RegCreateKeyEx(HKEY_CURRENT_USER, path, key.Put()) != ERROR_SUCCESS) return;
  WriteDword(key.Get(), u"AutoEnable", static_cast<DWORD>(state.AutoEnable));
}

void BroadcastSettingsChanged() { ui::BroadcastSettingsChanged(kSettingsChangedMessage); }

// Gives the number as stored, without reducing it to 0 or 1. Because the key is created when
// missing, merely asking about a new drive name leaves a key for it.
void ReadDriveBackup(const EngineSettings& state, std::u16string_view driveName, LONG* backup) {
  UniqueKey key;
  std::u16string path = BackupSettingsKeyPath(state.DeviceName) + u"\\Drives\\";
  path += driveName;
  if (reg::RegCreateKeyEx(HKEY_CURRENT_USER, path, key.Put()) != ERROR_SUCCESS) return;
  ReadResult read = ReadSettingValue(key.Get(), u"Backup");
  if (TakesDefault(read)) {
    WriteSettingText(key.Get(), u"Backup", u"1");
    *backup = 1;
  } else {
    *backup = read.status == ERROR_SUCCESS ? static_cast<LONG>(text::ParseLeadingDecimal(read.text)) : 0;
  }
}

void WriteDriveBackup(const EngineSettings& state, std::u16string_view driveName, DWORD backup) {
  UniqueKey key;
  std::u16string path = BackupSettingsKeyPath(state.DeviceName) + u"\\Drives\\";
  path += driveName;
  if (reg::RegCreateKeyEx(HKEY_CURRENT_USER, path, key.Put()) != ERROR_SUCCESS) return;
  WriteSettingText(key.Get(), u"Backup", text::FormatUnsigned(backup));
}

}  // namespace dab::engine
