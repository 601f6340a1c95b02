/*
 * Keeps a device's last backup time, throughput and baud rate as texts in the current user's
 * registry, each in its own subkey of the device's backup settings key. WriteRunStamp stores all
 * three, and LoadThroughputFigures reads the two figures back, the stored current rate becoming
 * PreviousBaudRate. Registry failures are not reported: a figure that cannot be read leaves the
 * state as it was.
 */
#include "engine/run/run_stamp.h"

#include <string>

#include "engine/core/engine_state.h"
#include "engine/settings/settings.h"
#include "platform/base/text.h"
#include "platform/registry/registry.h"
#include "platform/time/filetime.h"

namespace dab::engine {
namespace {

constexpr char16_t kLastBackup[] = u"LastBackup";
constexpr char16_t kBytesPerSec[] = u"BytesPerSec";
constexpr char16_t kLastBaudRate[] = u"LastBaudRate";
constexpr DWORD kLastBackupBytes = 64;  // at most 31 characters and the NUL
// Two bytes for each UTF-16 unit, less one unit for the NUL: 64 / 2 - 1 = 31.
constexpr std::size_t kLastBackupCharacters = kLastBackupBytes / 2 - 1;

void WriteSubkeyDefault(reg::HKEY backup, std::u16string_view subkey, std::u16string_view text, DWORD bytes) {
  reg::UniqueKey key;
  if (reg::RegCreateKeyEx(backup, subkey, key.Put()) != ERROR_SUCCESS) return;
  WriteSettingText(key.Get(), u"", text, bytes);
}

DWORD ReadSubkeyNumber(reg::HKEY backup, std::u16string_view subkey) {
  reg::UniqueKey key;
  std::u16string text;
  if (reg::RegOpenKeyEx(backup, subkey, key.Put()) != ERROR_SUCCESS) return 0;
  if (reg::GetStringValue(key.Get(), u"", &text) != ERROR_SUCCESS) return 0;
  const long value = text::ParseLeadingDecimal(text);
  // 0 stands for a missing, unreadable or non-positive figure. Without the test, a stored -1 would
  // turn into 4294967295 in the cast.
  return value > 0 ? static_cast<DWORD>(value) : 0;
}

}  // namespace

std::u16string StampTimeNow() {
  SYSTEMTIME now;
  time::GetLocalTime(&now);
  std::u16string when = time::FormatDateTime(now);
  if (when.size() > kLastBackupCharacters) when.resize(kLastBackupCharacters);
  return when;
}

void WriteRunStamp(const EngineState& state, std::u16string_view when) {
  reg::UniqueKey backup;
  // Creates the key when the device has none yet; the loading side only opens it, so reading
  // leaves no empty key behind.
  if (reg::RegCreateKeyEx(reg::HKEY_CURRENT_USER, BackupSettingsKeyPath(state.DeviceName), backup.Put()) !=
      ERROR_SUCCESS) {
    return;
  }
  WriteSubkeyDefault(backup.Get(), kLastBackup, when, kLastBackupBytes);
  WriteSubkeyDefault(backup.Get(), kBytesPerSec, text::FormatUnsigned(state.BytesPerSecond), kSettingTextBytes);
  WriteSubkeyDefault(backup.Get(), kLastBaudRate,
                     text::FormatUnsigned(static_cast<DWORD>(state.CurrentBaudRate)), kSettingTextBytes);
}

void LoadThroughputFigures(EngineState& state) {
  reg::UniqueKey backup;
  if (reg::RegOpenKeyEx(reg::HKEY_CURRENT_USER, BackupSettingsKeyPath(state.DeviceName), backup.Put()) !=
      ERROR_SUCCESS) {
    return;
  }
  // 0 means no usable figure, so the value already in the state stays.
  if (DWORD bytesPerSecond = ReadSubkeyNumber(backup.Get(), kBytesPerSec)) state.BytesPerSecond = bytesPerSecond;
  if (DWORD baudRate = ReadSubkeyNumber(backup.Get(), kLastBaudRate)) state.PreviousBaudRate = baudRate;
}

}  // namespace dab::engine
