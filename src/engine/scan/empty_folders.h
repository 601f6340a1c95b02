#pragma once
// Empty folders on both sides of a drive, and what the run does about them.

#include <string>
#include <unordered_map>
#include <vector>

namespace dab::engine {

struct EngineState;
class PcFolderIndex;

// What the empty-folder walk needs of a PC folder that the scan has just enumerated: whether it
// is empty and its sub-folders that a handset folder could have made. Kept by the drive scan
// (keyed by the enumeration's pattern), so that no folder is enumerated twice.
struct PcFolderOutline {
  bool empty = true;
  std::vector<std::u16string> subfolders;
};
using PcFolderOutlines = std::unordered_map<std::u16string, PcFolderOutline>;
PcFolderOutline OutlineOf(const PcFolderIndex& index);

// Appends to PcEmptyFolders every empty PC folder below the Backup folder of handset folder
// `folder` (by its handset path; the drive folder itself is never one). A folder in `known`
// is taken as outlined there; any other is enumerated.
void CollectPcEmptyFolders(EngineState& state, const std::u16string& folder, const PcFolderOutlines& known = {});

// FoldersToCreate: handset empty folders that the PC lacks as empty folders; FoldersToRemove:
// PC empty folders the handset lacks. Both only when the exclusion list allows, each path once.
void ClassifyEmptyFolders(EngineState& state);

}  // namespace dab::engine
