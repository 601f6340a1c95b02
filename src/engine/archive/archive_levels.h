#pragma once
// Archive levels: older PC copies of handset files in the folders Archive1 (the newest older
// copy) to Archive<n> (the oldest), n = NumArchiveLevels. Before a Backup copy is overwritten or
// deleted, ArchiveEntry discards the top level's copy, copies every other level one level up and
// the Backup copy to level 1. Levels are shifted by copying (the platform copy, a reflink where
// the file system can), never by renaming, from the top down.
//
// The records follow the copies: each pass gives the new copy a record copied from the record of
// the copy it was made from, so at every moment each copy on disk that had a record still has
// one. A shift is one pending change, which says the pass it has reached: a run killed in the
// middle leaves it, and the next run carries the shift on from that pass (ResumeArchive). A
// shift whose copy at level 1 is already the Backup copy (a shift done before a fetch that did
// not happen) is not made twice.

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

// Carries on the shift of a pending change (kPendingArchive) that an interrupted run left.
// ArchiveEntry's results; the change is cleared once the shift is done.
LONG ResumeArchive(EngineState& state, CatalogueRecords& catalogue, const PendingChange& change);

}  // namespace dab::engine
