#pragma once
// Empty folders on both sides of a drive, and what the run does about them.

#include <string>

namespace dab::engine {

struct EngineState;

// Appends to PcEmptyFolders every empty PC folder below the Backup folder of handset folder
// `folder` (by its handset path; the drive folder itself is never one).
void CollectPcEmptyFolders(EngineState& state, const std::u16string& folder);

// FoldersToCreate: handset empty folders that the PC lacks as empty folders; FoldersToRemove:
// PC empty folders the handset lacks. Both only when the exclusion list allows, each path once.
void ClassifyEmptyFolders(EngineState& state);

}  // namespace dab::engine
