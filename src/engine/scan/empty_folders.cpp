/*
 * Finds empty folders in the PC copy by walking down from a folder, then compares them with the
 * handset's empty folders. The two steps share only the lists in the engine state, so the walk
 * must have filled PcEmptyFolders before the classification reads it.
 */
#include "engine/scan/empty_folders.h"

#include <unordered_set>

#include "engine/core/engine_state.h"
#include "engine/scan/pc_folder_index.h"
#include "engine/core/pc_paths.h"
#include "engine/core/trace_events.h"

namespace dab::engine {
namespace {

constexpr std::size_t kRootLength = 3;

// Handset paths keep the handset's TABs and PC paths hold spaces there: they are compared in
// the PC form.
std::unordered_set<std::u16string> PathsOf(const FileList& list) {
  std::unordered_set<std::u16string> paths;
  for (const FileEntry& entry : list) paths.insert(NormalizedTabs(entry.path));
  return paths;
}

// Paths match by their TAB-free key, while the entry added keeps the path as `from` spells it. A
// handset folder with a TAB in its name and a PC folder with a space there therefore count as the
// same.
void AppendMissing(const FileList& from, const std::unordered_set<std::u16string>& other, const ExclusionRules& rules,
                   FileList& to) {
  std::unordered_set<std::u16string> already = PathsOf(to);
  for (const FileEntry& folder : from) {
    const std::u16string key = NormalizedTabs(folder.path);
    if (other.contains(key) || already.contains(key)) continue;
    if (!rules.MayBackUp(folder.path.c_str(), folder.path)) continue;
    FileEntry entry;
    entry.path = folder.path;
    to.push_back(std::move(entry));
    already.insert(key);
  }
}

}  // namespace

PcFolderOutline OutlineOf(const PcFolderIndex& index) {
  PcFolderOutline outline;
  // A folder that holds only files, or only folders with unusable names, is not empty yet yields
  // no sub-folders, so the walk ends there without listing it.
  outline.empty = index.Items().empty();
  for (const PcItem& item : index.Items()) {
    // A name that no handset folder can have was not made by a backup.
    if (item.IsFolder() && IsUsableName(item.name)) outline.subfolders.push_back(item.name);
  }
  return outline;
}

void CollectPcEmptyFolders(EngineState& state, const std::u16string& folder, const PcFolderOutlines& known) {
  TraceEvent(kTraceDetail, 6030, folder);
  const PcPath pcFolder = MakeBackupPath(state, folder.c_str());
  if (!pcFolder) return;
  const std::u16string pattern = JoinPath(pcFolder.path, u"*.*");
  TraceEvent(kTraceDetail, 6032, pattern);
  PcFolderOutline enumerated;
  const PcFolderOutline* outline = nullptr;
  if (auto it = known.find(pattern); it != known.end()) {
    outline = &it->second;
  } else {
    PcFolderIndex index;
    // A folder that cannot be enumerated is left out, since taking it for empty could put it in
    // FoldersToRemove.
    if (index.Enumerate(state.DeviceLink.Get(), pattern, PcAttributes::kKinds) != 0) return;
    enumerated = OutlineOf(index);
    outline = &enumerated;
  }
  if (outline->empty) {
    if (folder.size() > kRootLength) {
      FileEntry entry;
      entry.path = folder;
      state.PcEmptyFolders.push_back(std::move(entry));
    }
    return;
  }
  for (const std::u16string& name : outline->subfolders) CollectPcEmptyFolders(state, JoinPath(folder, name), known);
}

void ClassifyEmptyFolders(EngineState& state) {
  AppendMissing(state.HandsetEmptyFolders, PathsOf(state.PcEmptyFolders), state.ExclusionList, state.FoldersToCreate);
  AppendMissing(state.PcEmptyFolders, PathsOf(state.HandsetEmptyFolders), state.ExclusionList, state.FoldersToRemove);
}

}  // namespace dab::engine
