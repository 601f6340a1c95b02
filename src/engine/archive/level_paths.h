#pragma once
// Where a Backup copy's copies at the archive levels are, and how they move between levels.

#include <string_view>

#include "engine/core/pc_paths.h"
#include "engine/journal/catalogue_records.h"
#include "interfaces/pc_moves.h"
#include "platform/base/com_ptr.h"

namespace dab::engine {

struct EngineState;

// The PC path of the copy at `level`: the level folder ("Archive" and the level) in place of
// "Backup"; level 0 is the Backup path itself. ERROR_INVALID_NAME when `backupPath` is not below the Backup folder, ERROR_FILENAME_EXCED_RANGE
// when the level's path would be too long for the PC.
PcPath LevelPathOf(EngineState& state, std::u16string_view backupPath, unsigned level);

// A level's folders that a move up left empty: from the folder of `copyPath` (a copy's path at
// `level`, 1 or above) up to the level's drive folder, each folder that holds nothing and has no
// record (an empty handset folder's copy keeps its record) is removed. An archive level holds the
// folders of its copies, and no folder a move emptied.
void RemoveEmptiedFolders(EngineState& state, CatalogueRecords& catalogue, std::u16string_view copyPath,
                          unsigned level);

// The device link's moves, when it offers them; without, each level's copy is copied up.
ComPtr<IPcMoves> MovesOf(IDeviceLink* link);

}  // namespace dab::engine
