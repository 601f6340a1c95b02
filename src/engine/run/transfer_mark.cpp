#include "engine/run/transfer_mark.h"

#include <vector>

#include "engine/core/engine_state.h"
#include "engine/core/pc_paths.h"
#include "engine/core/trace_events.h"
#include "engine/journal/pc_helpers.h"
#include "engine/settings/settings.h"
#include "platform/base/text.h"
#include "platform/files/pc_files.h"
#include "platform/registry/registry.h"

namespace dab::engine {
namespace {

constexpr char16_t kMarkValue[] = u"TransferInProgress";
constexpr std::u16string_view kTemporaryPrefix = u"~dabackup:";
constexpr std::u16string_view kArchivePrefix = u"Archive";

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

int RemoveTemporariesBelow(const std::u16string& folder) {
  std::vector<files::FindData> found;
  if (files::FindFiles(JoinPath(folder, u"*.*"), &found) != 0) return 0;
  int removed = 0;
  for (const files::FindData& item : found) {
    if (!files::NamesOneEntry(item.name)) continue;  // it would lead out of the folder
    const std::u16string path = JoinPath(folder, item.name);
    if (item.attributes & files::FILE_ATTRIBUTE_DIRECTORY) {
      removed += RemoveTemporariesBelow(path);
    } else if (IsTemporaryName(item.name)) {
      files::SetFileAttributes(path, item.attributes & ~files::FILE_ATTRIBUTE_READONLY);
      if (files::DeleteFile(path) == 0) {
        TraceEvent(kTraceDetail, 6040, path);
        ++removed;
      }
    }
  }
  return removed;
}

// The level folders of the data path: Backup and every Archive<n> there is.
std::vector<std::u16string> LevelFolders(EngineState& state) {
  std::vector<std::u16string> levels;
  PcPath backup = MakeBackupPath(state, nullptr);
  if (!backup) return levels;
  std::u16string data(ParentOf(std::u16string_view(backup.path).substr(0, backup.path.size() - 1)));
  std::vector<files::FindData> found;
  if (files::FindFiles(JoinPath(data, u"*.*"), &found) != 0) return levels;
  for (const files::FindData& item : found) {
    if ((item.attributes & files::FILE_ATTRIBUTE_DIRECTORY) == 0) continue;
    const std::u16string_view name = item.name;
    const bool archive = name.size() > kArchivePrefix.size() &&
                         text::NameIEquals(name.substr(0, kArchivePrefix.size()), kArchivePrefix);
    if (archive || text::NameIEquals(name, u"Backup")) levels.push_back(JoinPath(data, item.name));
  }
  return levels;
}

}  // namespace

bool IsTemporaryName(std::u16string_view name) { return name.starts_with(kTemporaryPrefix); }

TransferMark::TransferMark(const EngineState& state) : keyPath_(BackupSettingsKeyPath(state.DeviceName)) {
  reg::UniqueKey key;
  if (reg::RegCreateKeyEx(reg::HKEY_CURRENT_USER, keyPath_, key.Put()) != ERROR_SUCCESS) return;
  const BYTE one[4] = {1, 0, 0, 0};
  reg::RegSetValueEx(key.Get(), kMarkValue, reg::REG_DWORD, one, sizeof one);
}

TransferMark::~TransferMark() { ClearMark(keyPath_); }

bool InterruptedRunLeftMark(const EngineState& state) { return MarkIsSet(BackupSettingsKeyPath(state.DeviceName)); }

int RemoveTemporaries(EngineState& state) {
  int removed = 0;
  for (const std::u16string& level : LevelFolders(state)) removed += RemoveTemporariesBelow(level);
  return removed;
}

}  // namespace dab::engine
