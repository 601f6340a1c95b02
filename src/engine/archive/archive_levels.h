#pragma once
// Archive levels: older PC copies of handset files in the folders Archive1 (the newest older
// copy) to Archive<n> (the oldest), n = NumArchiveLevels. Before a Backup copy is overwritten or
// deleted, ArchiveEntry discards the top level's copy, copies every other level one level up and
// the Backup copy to level 1; the catalogue record follows every copy. Levels are shifted by
// copying (the platform copy, a reflink where the file system can), never by renaming.

#include <cstddef>
#include <string_view>

#include "engine/journal/catalogue_records.h"
#include "platform/base/win_types.h"

namespace dab::engine {

struct EngineState;

// Archives ArchiveList entry `index` over the levels above `lowest` (the run passes 0). `tail`
// says that the call repeats an outer one to clear a file that blocks a folder path.
// 0, or the failing CopyFile/CopyDirectory/DeleteFile status, 123 when a file keeps blocking the
// target folder, 4313 when the catalogue refused to move a record along with its copy (the copy
// is taken back and CancelFlag set).
LONG ArchiveEntry(EngineState& state, CatalogueRecords& catalogue, std::size_t index, WORD lowest, bool tail);

// After a folder tree was copied one level up: the record of every file in it (at any depth)
// that the copy reproduced, and of every folder in it, moves to the copy's level.
void VerifyFolderCopy(EngineState& state, CatalogueRecords& catalogue, std::u16string_view source,
                      std::u16string_view target);

}  // namespace dab::engine
