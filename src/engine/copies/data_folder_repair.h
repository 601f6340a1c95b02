#pragma once
// The whole data folder and its catalogue made to agree, in one walk of every level folder
// (Backup and each Archive<n>), made after the run's stages, for a run that has a reason to
// think they may not agree: a run was interrupted, the catalogue missed updates, or the catalogue
// is new or comes from an earlier version (docs/architecture.md, "The next run's mends", gives
// the order of the run's mends).
//   - a temporary ("~dabackup:...") that an interrupted transfer or copy left is deleted, at
//     every level folder;
//   - at the levels kept (Backup and Archive1 to NumArchiveLevels), a copy without its record
//     gets one made from the copy's own bytes, an empty folder without its record is recorded as
//     an empty handset folder (in Backup only when the scan found the handset folder empty: a
//     folder the handset holds files in is none, even while a fetch into it failed), a record whose
//     date is not its copy's is made anew from the copy (a newer version was put in place), and a
//     record that names nothing goes (record_repair.h, trace event 6049);
//   - a copy with its record's date but another size was damaged (damaged_copies.h): it is left
//     and named;
//   - what needs a person is left as it is, and named in trace event 6049: a file outside every
//     drive folder, a name no handset file can have, a symbolic link, a damaged archived copy. (An
//     archived copy whose bytes changed without its size or date is found only by reading it:
//     `dabackup verify` does.)
// A level whose records the catalogue does not list (it is not open) only loses its temporaries.

#include <string>
#include <string_view>

#include "engine/records/catalogue_records.h"

namespace dab::engine {

struct EngineState;

struct DataFolderRepairCounts {
  int temporariesRemoved = 0;
  int recordsMended = 0;
};

DataFolderRepairCounts RepairDataFolder(EngineState& state, CatalogueRecords& catalogue);

}  // namespace dab::engine
