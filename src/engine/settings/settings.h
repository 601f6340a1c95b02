#pragma once
// The engine's settings in the registry below HKEY_CURRENT_USER:
//   SOFTWARE\Corvanta\B417PhoneDock\EngineSettings\Backup\Device   (default) = device name
//   <device key> = SOFTWARE\Corvanta\B417PhoneDock\EPOCDevices\<device name>
//   <device key>                                DataPath          REG_SZ, written by the application
//   <device key>\EngineSettings\Backup          NumArchiveLevels  REG_SZ decimal, default "3"
//   <device key>\EngineSettings\Backup\Drives\<drive folder>  Backup  REG_SZ "1" or "0"
//   <device key>\EngineSettings\ControlPanel\CopyAnywhere     AutoEnable  REG_DWORD
// Numbers are decimal text, except AutoEnable. Texts the engine writes carry 520 bytes of data:
// the text, its NUL and zero fill. Missing values that have a default are written back.

#include <string>
#include <string_view>

#include "platform/base/win_types.h"
#include "platform/registry/registry.h"

namespace dab::engine {

// The settings of the current handset, as LoadSettings and the AutoEnable functions read and
// write them. The engine's state holds one; the application reads them without an engine.
struct EngineSettings {
  std::u16string DeviceName;
  std::u16string DataPath;        // never ends in a backslash; empty when not configured
  WORD NumArchiveLevels = 3;
  LONG AutoEnable = 0;
};

inline constexpr char16_t kDeviceSelectionKey[] = u"SOFTWARE\\Corvanta\\B417PhoneDock\\EngineSettings\\Backup\\Device";
inline constexpr char16_t kDevicesKey[] = u"SOFTWARE\\Corvanta\\B417PhoneDock\\EPOCDevices";
inline constexpr char16_t kDefaultDeviceName[] = u"EPOCUser";
inline constexpr char16_t kSettingsChangedMessage[] = u"Corvanta.B417PhoneDock.COPYA.SETTINGSCHANGED";
inline constexpr DWORD kSettingTextBytes = 520;

std::u16string DeviceKeyPath(std::u16string_view deviceName);
// <device key>\EngineSettings\Backup: NumArchiveLevels, Drives, and the run's stamps.
std::u16string BackupSettingsKeyPath(std::u16string_view deviceName);

// The exclusion list of a person's own for the device, which every engine reads when it is made:
// exclusions/<device>.txt in the dabackup home folder (a host path, which is a PC path as well).
std::u16string UserExclusionFilePath(std::u16string_view deviceName);

// Fills DeviceName, DataPath and NumArchiveLevels. A key that cannot be opened or a value that
// cannot be read leaves the setting as it was (numbers then read as 0).
void LoadSettings(EngineSettings& state);

// Reads AutoEnable into state.AutoEnable (a value above 1 reads as 1); when the CopyAnywhere key
// is missing it is created with AutoEnable 1.
void ReadAutoEnable(EngineSettings& state);
// Writes state.AutoEnable (clamped to 1) as REG_DWORD.
void WriteAutoEnable(EngineSettings& state);
// Posts the settings-changed message to every top-level window.
void BroadcastSettingsChanged();

// The per-drive Backup choice under the drive's folder name. Reading an absent value writes
// "1" and reports 1; a failed read reports 0; a key that cannot be created leaves *backup as it
// was.
void ReadDriveBackup(const EngineSettings& state, std::u16string_view driveName, LONG* backup);
void WriteDriveBackup(const EngineSettings& state, std::u16string_view driveName, DWORD backup);

// Writes a text as the engine writes its settings: REG_SZ of `dataBytes` bytes (the text, its
// NUL, zero fill; a longer text is refused with ERROR_INVALID_PARAMETER).
LONG WriteSettingText(reg::HKEY key, std::u16string_view valueName, std::u16string_view text,
                      DWORD dataBytes = kSettingTextBytes);

}  // namespace dab::engine
