#pragma once
// The crash states cutfs makes of its durability model when the power is cut:
//   0  a control, no crash state: everything survives, as after a kill of the program alone;
//      a harness that finds a loss in it finds one in its own checks or in the engine's mends
//      after a kill, not in what a power cut does;
//   1  only what was synced survives: the tree from the root's durable entries down, each
//      folder's durable entries, each file with its durable bytes, mode and times;
//   2  every name change survives but unsynced file data does not: the namespace as it is now,
//      each file with its durable bytes (a file never synced is empty) and its mode and times as
//      they are now (they travel with the names, in the journal);
//   3  as 2, but a file renamed over an existing file keeps its bytes as of that rename (ext4's
//      auto_da_alloc), unless a later sync made newer bytes durable.

#include <filesystem>

#include "power/cutfs/durability.h"

namespace dab::powertest {

enum class CrashState { kEverything = 0, kSyncedOnly = 1, kNamesSurvive = 2, kRenameKeepsBytes = 3 };

// Makes `state` of `model` into the new folder `out` (which must not exist).
void Materialise(const Durability& model, CrashState state, const fs::path& out);

}  // namespace dab::powertest
