#pragma once
// The backup run: turns the lists of a scan into an up-to-date copy of the handset on the PC, in
// a fixed order of stages:
//   1. open the catalogue and replay the recovery journal of an earlier run;
//   2. remove the PC folders that are empty and no longer empty folders on the handset;
//   3. archive: shift the PC copies about to be replaced or that vanished one level up;
//   4. copy: fetch every new or changed file into Backup, then make the empty handset folders;
//   5. measure the throughput;
//   6. remove the Backup copies of files and folders the handset no longer has;
// and, when the run was not stopped, stamp it in the registry (the time is the copy stage's end).
// Progress goes to the application's sink, which can cancel through the cancel flag.

#include <cstddef>

#include "platform/base/win_types.h"

namespace dab::engine {

struct EngineState;

// 0 when every stage completed; 4313 when the catalogue would not open or an update of the
// archiving or removal stage failed after its file operation (journalled); 995 when cancelled
// (also after a journalled failure in the fetch or the empty-folder stage); 2250 when the device
// link is not connected; 123 when a file blocks a folder the run must make; otherwise the first
// failing operation's Win32 code. 2250 at once when the engine has no device link.
LONG RunBackup(EngineState& state);

// ClearProblem's retry of the CopyList entry at `index` (the engine's catalogue is opened when
// no run has made one yet).
LONG RetryTransfer(EngineState& state, std::size_t index);

}  // namespace dab::engine
