#pragma once
// The run's work on empty folders: the PC folders that are empty and no longer empty folders on
// the handset go before archiving; the handset's empty folders are made on the PC after the
// fetch. A folder made this way is recorded (file type "EPOC32.OpenFolder"), and its record goes
// with it when it is removed.

#include "engine/journal/catalogue_records.h"
#include "platform/base/win_types.h"

namespace dab::engine {

struct EngineState;

// Every FoldersToRemove folder, and each parent that it leaves empty up to (not including) the
// drive folder, is removed with its record.
void RemoveEmptyFolders(EngineState& state, CatalogueRecords& catalogue);

// Makes and records every FoldersToCreate folder, emptying the list. A refused record is
// journalled, CancelFlag is set and 4313 returned with the entry still in the list; the folder
// stays (the replay records it).
LONG CreateEmptyFolders(EngineState& state, CatalogueRecords& catalogue);

}  // namespace dab::engine
