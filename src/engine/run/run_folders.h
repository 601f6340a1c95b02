#pragma once
// The run's work on empty folders: the PC folders that are empty and no longer empty folders on
// the handset go before archiving; the handset's empty folders are made on the PC after the
// fetch. A folder made this way is recorded (file type "EPOC32.OpenFolder"), and its record goes
// with it when it is removed.
//
// A handset folder that was emptied is still a full folder on the PC when the run begins: the
// archiving stage empties it (it moves what vanished from it into the archive) long before the
// folder is recorded after the fetch. Its record is therefore noted before anything changes, so
// that a run stopped in between (cancelled, failed, killed) leaves the next run a change to
// finish instead of an empty folder that no later scan asks for.

#include <string>
#include <unordered_map>

#include "engine/journal/catalogue_records.h"
#include "platform/base/win_types.h"

namespace dab::engine {

struct EngineState;

// The changes noted ahead for FoldersToCreate entries, by folded PC path.
using FolderNotes = std::unordered_map<std::u16string, LONG>;

// Every FoldersToRemove folder, and each parent that it leaves empty up to (not including) the
// drive folder, is removed with its record.
void RemoveEmptyFolders(EngineState& state, CatalogueRecords& catalogue);

// A folder empty on both sides is left alone by the scan; one that has no record (a run stopped
// before it was recorded left it so) goes to FoldersToCreate, which records it.
void AddUnrecordedEmptyFolders(EngineState& state, CatalogueRecords& catalogue);

// Notes the record of every FoldersToCreate folder that the PC has already, in one commit.
FolderNotes NoteFoldersTheRunEmpties(EngineState& state, CatalogueRecords& catalogue);

// Makes and records every FoldersToCreate folder, emptying the list; a change noted ahead in
// `notes` is the entry's own. A refused record is journalled, CancelFlag is set and 4313
// returned with the entry still in the list; the folder stays (the replay records it).
LONG CreateEmptyFolders(EngineState& state, CatalogueRecords& catalogue, const FolderNotes& notes = {});

}  // namespace dab::engine
