#pragma once
// The shift of a changed file's copies, planned when its fetch is requested and made when its new
// copy is complete, inside the group of record operations that records the new copy: no commit
// of its own. The plan (a kPendingShift change) is noted with the request's other notes, before
// any rename; every level's copy is then renamed one level up, from the top down (the top's copy
// is renamed over, and so discarded, or set aside first for its caller to delete), and the
// records follow in the group that clears the plan.
//
// A kill before that group commits leaves the plan. The levels the plan says held copies, with
// the Backup copy's size and time, tell every state the renames pass through apart (each rename
// moves one copy into an empty level above it), so the next run sees how far they went, makes
// the rest and lets the records follow the copies (ResumePlannedShift).
//
// A shift is planned only where it can be made so: a link that moves, every level a plain file
// or empty, at most 30 levels. At the moment of the shift the disk and the records must still be
// as planned; otherwise the shift is made pass by pass (archive_levels.h).

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/file_entry.h"
#include "engine/records/catalogue_records.h"

namespace dab::engine {

struct EngineState;

// What the plan saw of the levels: their paths and copies. Between a fetch request and its reply
// nothing but the file's own steps changes them (the run holds the data folder, and no other file
// of the run has these paths), so the shift is made from what the plan saw, without a second look.
struct LevelsSeen;

struct PlannedShift {
  PendingChange change;  // to note
  std::shared_ptr<const LevelsSeen> seen;
};

// The plan to note for ArchiveList entry `archived`, whose handset file is `listed` (its CopyList
// entry), or nothing where it cannot be planned.
std::optional<PlannedShift> PlanShift(EngineState& state, const FileEntry& archived, const FileEntry& listed);

// Not made: the disk or the records are not as planned (nothing has changed). The caller clears
// the plan and shifts pass by pass.
inline constexpr LONG kShiftNotAsPlanned = -1;

// Makes the shift of the noted plan `planned` for `archived`, its record operations in the group
// that the caller holds open, with the clearing of the plan. 0 when the Backup copy has gone to
// level 1; kShiftNotAsPlanned; or a move's status (the entry gets the problem; the renames made
// stay, with their records, and the plan stays for the next run to carry on).
// `setAside`, when given: the top level's copy, which the shift discards, is first renamed to a
// temporary beside it (TemporaryBeside, "discard"), so that no rename of the shift frees a file
// (which, on a disk that discards freed blocks as they go, takes as long as writing one); the
// temporary's path is appended, for the caller to delete (it need not wait for that).
// A run killed before it is deleted leaves a temporary, which the next run's walk deletes.
LONG MakePlannedShift(EngineState& state, CatalogueRecords& catalogue, const PlannedShift& planned,
                      FileEntry& archived, std::vector<std::u16string>* setAside = nullptr);

// Carries on a plan that an interrupted run left: the renames it had not made, then the records
// of every level made to follow their copies. False when the plan stays (a rename or the
// catalogue refused).
bool ResumePlannedShift(EngineState& state, CatalogueRecords& catalogue, const PendingChange& plan);

}  // namespace dab::engine
