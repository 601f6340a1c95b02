#pragma once
// A changed file's older copies are shifted up the archive levels only once its new copy is
// complete on this computer: the fetch writes the new copy to its partial file, then the levels
// are shifted (the Backup copy going to level 1), then the new copy is put in place. A fetch that
// fails, is refused or is cancelled thus leaves every level, and every record, as it was; the
// file's next successful fetch shifts once.
//
// Everything else in ArchiveList (vanished files and folders, a file that became a folder or the
// other way round) is archived by the archive stage before the fetch, as the copies it concerns
// are given up whatever the fetch does.

#include <cstddef>
#include <vector>

#include "engine/records/catalogue_records.h"
#include "engine/core/file_entry.h"

namespace dab::engine {

struct EngineState;

// Marks the CopyList entries whose shift waits for their fetch (FileEntry::shiftFirst). The
// answer has one flag per ArchiveList entry: true for the shifts that wait.
std::vector<bool> PlanShiftsAfterFetch(EngineState& state);

// The shift of a CopyList entry whose new copy is complete, made before the copy replaces the
// Backup copy; nothing for an entry with no shift waiting. 0 when the copy may go in place. On a
// failure the entry carries the archiving's problem (kind 5) and waits for a run that archives it
// (archiveFailed): the new copy must not replace the only copy of the earlier version. A shift is
// made once per entry.
LONG ShiftBeforeReplacing(EngineState& state, CatalogueRecords& catalogue, FileEntry& entry);

// The CopyList entry whose shift failed with `status` waits for a run that archives it, with the
// archiving's problem (that of its ArchiveList entry `archived`, when it has one).
void KeepForArchiving(FileEntry& entry, const FileEntry& archived, LONG status);

}  // namespace dab::engine
