#pragma once
// Backup copies whose bytes are not those their records tell: the record's version (its date)
// with another size, or with bytes that do not sum to its checksum. A power cut on a disk that did
// not keep its promise to have written them, or a failing disk, leaves such copies. Looked for
// before the stages of a run that has a reason to doubt the data folder (data_folder_repair.h):
// each goes with its record (trace event 6049), so that no shift archives its bytes as a version
// and the fetch puts the handset's file in its place. One the run does not fetch (the scan saw
// it unchanged, by its size and date) is reported as a transfer problem (1392) that no retry of
// the session takes up: the next backup fetches it as a new file. Only Backup is read: a damaged
// copy above it cannot be fetched again, and the walk of the data folder names it.

#include "engine/records/catalogue_records.h"

namespace dab::engine {

struct EngineState;

// The number of damaged copies removed.
int RemoveDamagedBackupCopies(EngineState& state, CatalogueRecords& catalogue);

}  // namespace dab::engine
