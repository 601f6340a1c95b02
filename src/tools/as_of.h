#pragma once
// The backup as it stood at a moment: for every handset file (and recorded empty folder), the
// copy that was current in the backup then. A copy became current when the run that fetched it
// ended: the first logged run after the run of the file's older copy that names the file among
// those it fetched (a run logged before the log named them: that ended at or after the copy's
// date, the handset file's time); without such a run (no run log, a catalogue from elsewhere)
// its date counts. Of a file's copies
// that were current by then, the last to become so is the one; a file none of whose copies was
// backed up by then is not in that state, nor is one whose copy a run had removed by then because
// its file had left the handset (the run log names them). Runs logged before the log named them
// remove nothing: such a file stays in the states until its copy is pruned.

#include <optional>
#include <string>
#include <vector>

#include "catalogue/catalogue_listing.h"
#include "tools/run_log.h"

namespace dab::tools {

// A FILETIME as an OLE date (UTC), to the tick (no rounding to seconds).
double OleDateOf(const FILETIME& utc);

// When each of one handset file's copies (all its levels) became current, as above, at the same
// index. Each copy came with a later run than the copy one level above it.
std::vector<double> BackedUpAt(const std::vector<const catalogue::CatalogueRecord*>& copies,
                               const std::vector<RunRecord>& runs);

// The copies current at `when` (an OLE date, UTC), in handset-path order.
std::vector<const catalogue::CatalogueRecord*> CopiesAsOf(const std::vector<catalogue::CatalogueRecord>& records,
                                                          const std::vector<RunRecord>& runs, double when);

// The current copies (level 0), in handset-path order: the backup as its last run left it.
std::vector<const catalogue::CatalogueRecord*> CurrentCopies(const std::vector<catalogue::CatalogueRecord>& records);

// What changed from one state to another, each list in handset-path order.
struct StateDiff {
  std::vector<const catalogue::CatalogueRecord*> added;                   // in `to` only
  std::vector<std::pair<const catalogue::CatalogueRecord*, const catalogue::CatalogueRecord*>> changed;  // from, to
  std::vector<const catalogue::CatalogueRecord*> removed;                 // in `from` only
};
// A file is changed when its size, checksum or date differ.
StateDiff DiffStates(const std::vector<const catalogue::CatalogueRecord*>& from,
                     const std::vector<const catalogue::CatalogueRecord*>& to);

// A moment as a person gives it: "2026-12-30", "2026-12-30 14:05", "2026-12-30T14:05:30", in local
// time, or UTC with a final Z. A date alone is the end of that day. Nothing when it is no moment.
std::optional<double> ParseMoment(std::string_view text);

}  // namespace dab::tools
