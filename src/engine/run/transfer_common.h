#pragma once
// What the batched fetch and the single-file fetch share: the problem of a file that could not
// be fetched, the record of one that was, and the folders a file needs.

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/journal/catalogue_records.h"
#include "engine/core/file_entry.h"
#include "engine/journal/pc_helpers.h"

namespace dab::engine {

struct EngineState;

void SetTransferProblem(FileEntry& entry, DWORD code);

// Records a file that is now in place; a refused record is journalled (action 1) and sets
// CancelFlag. True when recorded.
bool RecordFetchedFile(EngineState& state, CatalogueRecords& catalogue, std::u16string_view pcPath,
                       const FileEntry& entry, std::u16string_view fileType, std::uint32_t checksum);

// Makes the folders of a file to be fetched (EnsureFolders, cutting the name). A PC file that
// stands where the handset now has a folder is the old copy of a file the handset replaced by
// that folder: the archiving stage has kept it at level 1, so it goes, with its record, and the
// folder is made. (Left in place it would keep every file of that folder from being backed up,
// run after run.)
LONG EnsureFoldersOf(EngineState& state, CatalogueRecords& catalogue, const PcHelpers& helpers,
                     const std::u16string& pcPath);

}  // namespace dab::engine
