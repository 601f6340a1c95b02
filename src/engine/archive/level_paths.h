#pragma once
// Where a Backup copy's copies at the archive levels are, and how they move between levels.

#include <string_view>

#include "engine/core/pc_paths.h"
#include "interfaces/pc_moves.h"
#include "platform/base/com_ptr.h"

namespace dab::engine {

struct EngineState;

// The PC path of the copy at `level`: the level folder ("Archive" and the level) in place of
// "Backup"; level 0 is the Backup path itself. ERROR_INVALID_NAME when `backupPath` is not below the Backup folder, ERROR_FILENAME_EXCED_RANGE
// when the level's path would be too long for the PC.
PcPath LevelPathOf(EngineState& state, std::u16string_view backupPath, unsigned level);

// The device link's moves, when it offers them; without, each level's copy is copied up.
ComPtr<IPcMoves> MovesOf(IDeviceLink* link);

}  // namespace dab::engine
