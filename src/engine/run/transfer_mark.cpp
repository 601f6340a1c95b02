#include "engine/run/transfer_mark.h"

#include <vector>

#include "engine/core/engine_state.h"
#include "engine/run/partial_file.h"
#include "engine/core/pc_paths.h"
#include "platform/files/pc_files.h"
#include "engine/settings/settings.h"
#include "platform/registry/registry.h"

namespace dab::engine {
namespace {

constexpr char16_t kMarkValue[] = u"TransferInProgress";

bool MarkIsSet(const std::u16string& keyPath) {
  reg::UniqueKey key;
  if (reg::RegOpenKeyEx(reg::HKEY_CURRENT_USER, keyPath, key.Put()) != ERROR_SUCCESS) return false;
  return reg::RegQueryValueEx(key.Get(), kMarkValue, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

void ClearMark(const std::u16string& keyPath) {
  reg::UniqueKey key;
  if (reg::RegOpenKeyEx(reg::HKEY_CURRENT_USER, keyPath, key.Put()) == ERROR_SUCCESS) {
    reg::RegDeleteValue(key.Get(), kMarkValue);
  }
}

void RemovePartialFilesBelow(const std::u16string& folder) {
  std::vector<files::FindData> found;
  if (files::FindFiles(JoinPath(folder, u"*.*"), &found) != 0) return;
  for (const files::FindData& item : found) {
    if (!files::NamesOneEntry(item.name)) continue;  // it would lead out of the folder
    const std::u16string path = JoinPath(folder, item.name);
    if (item.attributes & files::FILE_ATTRIBUTE_DIRECTORY) {
      RemovePartialFilesBelow(path);
    } else if (IsPartialFileName(item.name)) {
      files::SetFileAttributes(path, item.attributes & ~files::FILE_ATTRIBUTE_READONLY);
      files::DeleteFile(path);
    }
  }
}

}  // namespace

TransferMark::TransferMark(const EngineState& state) : keyPath_(BackupSettingsKeyPath(state.DeviceName)) {
  reg::UniqueKey key;
  if (reg::RegCreateKeyEx(reg::HKEY_CURRENT_USER, keyPath_, key.Put()) != ERROR_SUCCESS) return;
  const BYTE one[4] = {1, 0, 0, 0};
  reg::RegSetValueEx(key.Get(), kMarkValue, reg::REG_DWORD, one, sizeof one);
}

TransferMark::~TransferMark() { ClearMark(keyPath_); }

void RemovePartialFilesOfInterruptedTransfer(EngineState& state) {
  const std::u16string keyPath = BackupSettingsKeyPath(state.DeviceName);
  if (!MarkIsSet(keyPath)) return;
  PcPath backup = MakeBackupPath(state, nullptr);
  if (backup) {
    std::u16string folder = backup.path;
    if (!folder.empty() && folder.back() == u'\\') folder.pop_back();
    RemovePartialFilesBelow(folder);
  }
  ClearMark(keyPath);
}

}  // namespace dab::engine
