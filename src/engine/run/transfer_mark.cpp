/*
 * Ties a registry value to the lifetime of a TransferMark, so that a process that ends without
 * running the destructor leaves it behind. Only the value's presence counts; its data is not read.
 */
#include "engine/run/transfer_mark.h"

#include "engine/core/engine_state.h"
#include "engine/settings/settings.h"
#include "platform/files/pc_files.h"
#include "platform/registry/registry.h"

namespace dab::engine {
namespace {

constexpr char16_t kMarkValue[] = u"TransferInProgress";
constexpr std::u16string_view kTemporaryPrefix = files::kTemporaryNamePrefix;

bool MarkIsSet(const std::u16string& keyPath) {
  reg::UniqueKey key;
  if (reg::RegOpenKeyEx(reg::HKEY_CURRENT_USER, keyPath, key.Put()) != ERROR_SUCCESS) return false;
  return reg::RegQueryValueEx(key.Get(), kMarkValue, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

}  // namespace

bool IsTemporaryName(std::u16string_view name) { return name.starts_with(kTemporaryPrefix); }

// keyPath_ is declared before keep_ and so is initialised first, which MarkIsSet(keyPath_) relies
// on.
TransferMark::TransferMark(const EngineState& state, bool keepAnEarlierMark)
    : keyPath_(BackupSettingsKeyPath(state.DeviceName)), keep_(keepAnEarlierMark && MarkIsSet(keyPath_)) {
  if (keep_) return;
  reg::UniqueKey key;
  if (reg::RegCreateKeyEx(reg::HKEY_CURRENT_USER, keyPath_, key.Put()) != ERROR_SUCCESS) return;
  // The number 1 as a REG_DWORD, lowest byte first.
  const BYTE one[4] = {1, 0, 0, 0};
  reg::RegSetValueEx(key.Get(), kMarkValue, reg::REG_DWORD, one, sizeof one);
}

TransferMark::~TransferMark() {
  // Read only now, so KeepForTheNextRun works at any time during the run.
  if (keep_) return;
  reg::UniqueKey key;
  if (reg::RegOpenKeyEx(reg::HKEY_CURRENT_USER, keyPath_, key.Put()) == ERROR_SUCCESS) {
    reg::RegDeleteValue(key.Get(), kMarkValue);
  }
}

bool InterruptedRunLeftMark(const EngineState& state) { return MarkIsSet(BackupSettingsKeyPath(state.DeviceName)); }

}  // namespace dab::engine
