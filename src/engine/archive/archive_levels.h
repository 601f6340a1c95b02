#pragma once
// Archive levels: older PC copies of handset files in the folders Archive1 (the newest older
// copy) to Archive<n> (the oldest), n = NumArchiveLevels. Before a Backup copy is overwritten or
// deleted, the top level's copy is discarded, every other level moves one level up and the
// Backup copy goes to level 1, from the top down.
//
// A level's copy moves up by a rename when the device link offers moves (IPcMoves): one system
// call per level, whatever the file's size. The Backup copy is renamed only when a new copy
// replaces it right after (ArchiveBeforeReplacing); otherwise it stays, and level 1 gets a copy
// of it (the platform copy), as it does for every level on a link that only copies.
//
// The records follow the copies: a pass's record is moved (or copied, with a copy) in the group
// that notes the pass as made, so at every moment each copy on disk that had a record still has
// one, or is the copy that the pass's pending change says is on its way. A shift is one pending
// change, which says the pass it has reached: a run killed in the middle leaves it, and the next
// run carries the shift on from that pass (ResumeArchive), first letting the records of a pass
// whose rename was made follow their copy. A shift whose copy at level 1 is already the Backup
// copy, or a folder tree level 1 holds file for file (a shift done before a fetch or a removal
// that did not happen) is not made twice.

#include <cstddef>
#include <string_view>

#include "engine/journal/catalogue_records.h"
#include "platform/base/win_types.h"

namespace dab::engine {

struct EngineState;

// Archives ArchiveList entry `index` over the levels above `lowest` (the run passes 0; `tail` is
// not used and kept for the interface's sake). 0, or the failing CopyFile/CopyDirectory/DeleteFile
// status, 123 when a file keeps blocking the target folder, 4313 when the catalogue refused to
// record a copy (the copy is taken back, CancelFlag set). A failed shift stays pending and is
// carried on by the next run. A Backup copy that is not there (any more) is not archived.
LONG ArchiveEntry(EngineState& state, CatalogueRecords& catalogue, std::size_t index, WORD lowest, bool tail);

// The same shift for a file whose Backup copy a new, complete copy replaces right after: the
// Backup copy may then be moved to level 1 instead of copied.
LONG ArchiveBeforeReplacing(EngineState& state, CatalogueRecords& catalogue, std::size_t index);

// Before any interrupted shift is carried on, the records of each one's pass that a kill cut off
// after its rename follow the copy (another shift carried on first could otherwise take that
// copy's place for a copy of its own). False when the catalogue refused.
bool SettleArchive(EngineState& state, CatalogueRecords& catalogue, const PendingChange& change);

// Carries on the shift of a pending change (kPendingArchive) that an interrupted run left.
// ArchiveEntry's results; the change is cleared once the shift is done.
LONG ResumeArchive(EngineState& state, CatalogueRecords& catalogue, const PendingChange& change);

}  // namespace dab::engine
