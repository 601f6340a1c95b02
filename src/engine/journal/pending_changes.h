#pragma once
// Pending changes: every change that touches both a copy on disk and its record is noted in the
// catalogue before its file operation, and cleared in the same group as the record operations
// that complete it. A change that a killed process left is found by the next run, which makes
// the records agree with what the file operation left (record_repair.h) or, for a shift of the
// archive levels, carries the shift on from the pass it had reached.

#include <string_view>

#include "engine/journal/catalogue_records.h"

namespace dab::engine {

enum PendingAction : LONG {
  // A copy is being put in place at pcPath (a fetched file, a folder made for an empty handset
  // folder, replacing whatever stood there); handsetPath, fileType, versionText, fileSize,
  // fileTime and checksum describe it as it will be recorded.
  kPendingRecord = 1,
  // The copy at pcPath (a file, an empty folder or a whole tree) is being deleted with its
  // records.
  kPendingRemoval = 2,
  // The copies of pcPath (a Backup path) are being shifted one archive level up: `step` is the
  // level being filled (0: the source is being removed), `level` the lowest level of the shift,
  // handsetPath, fileType and attributes those of the archive list entry.
  kPendingArchive = 3,
  // The copies of pcPath (a Backup file about to be replaced by a new copy) are being renamed one
  // archive level up, every pass before any record: `level` is the number of levels, `step` the
  // levels that held a copy when the shift was noted (bit k for level k), fileSize and fileTime
  // those of the Backup copy then. The records move in the group that clears the change; a run
  // killed before that commit leaves it, and the next run tells from the disk how far the renames
  // went (each rename leaves the levels in a state of their own).
  kPendingShift = 4,
};

// A change whose file operation may remove something at or below `pcPath`.
inline PendingChange RemovalOf(std::u16string_view pcPath) {
  PendingChange change;
  change.action = kPendingRemoval;
  change.pcPath = pcPath;
  return change;
}

}  // namespace dab::engine
