#pragma once
// What the batched fetch and the single-file fetch share: the problem of a file that could not
// be fetched, the pending change and the record of one that was, and the folders a file needs.
//
// A fetched file is put in place as one pending change: noted (with what its record will hold)
// before the complete file replaces the earlier copy, and cleared in the group that records it.
// A run killed in between leaves the change, and the next run records the copy it finds.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/records/catalogue_records.h"
#include "engine/core/file_entry.h"
#include "engine/copies/pc_helpers.h"

namespace dab::engine {

struct EngineState;

void SetTransferProblem(FileEntry& entry, DWORD code);

// Whether the Backup copy at `pcPath` may be given up for what the handset has now: no archive
// levels are kept, or (for a file) level 1 holds the same file.
bool IsArchived(EngineState& state, std::u16string_view pcPath);

// Notes the copy about to be put in place at `pcPath`, last written at `modified`; its size and
// checksum when they are known (else the next run takes them from the copy). The change's ID; 0
// when the catalogue refused it: then nothing may be put in place, the entry has the problem
// 4313 and CancelFlag is set.
LONG NoteFetchedCopy(EngineState& state, CatalogueRecords& catalogue, std::u16string_view pcPath, FileEntry& entry,
                     std::u16string_view fileType, const FILETIME& modified, std::optional<std::uint64_t> size,
                     std::optional<std::uint32_t> checksum);

// Records a file that is now in place and clears its change, in one group; a refused record is
// journalled (action 1) and sets CancelFlag. True when recorded.
bool RecordFetchedFile(EngineState& state, CatalogueRecords& catalogue, std::u16string_view pcPath,
                       const FileEntry& entry, std::u16string_view fileType, std::uint32_t checksum, LONG change);

// Keeps the record of a fetched file that the catalogue did not keep in the recovery journal
// (action 1), which takes the place of its pending change.
void JournalFetchedFile(const EngineState& state, std::u16string_view pcPath, const FileEntry& entry,
                        std::u16string_view fileType);

// The copy could not be put in place: the records of `pcPath` are made to agree with what is
// there (something may have been given up for it), and the change is cleared.
void AbandonFetchedCopy(EngineState& state, CatalogueRecords& catalogue, std::u16string_view pcPath, LONG change);

// A folder that stands where a fetched file goes (the handset replaced the folder by a file):
// with no archive levels it is given up, with its records. (Kept levels have taken it away
// already when it was archived.) FolderInTheWay tells whether ClearFolderForFile has work.
bool FolderInTheWay(const EngineState& state, std::u16string_view pcPath);
void ClearFolderForFile(EngineState& state, const PcHelpers& helpers, std::u16string_view pcPath);

// Makes the folders of a file to be fetched (EnsureFolders, cutting the name). A PC file that
// stands where the handset now has a folder is the old copy of a file the handset replaced by
// that folder: once archived it goes, with its record, and the folder is made. (Left in place it
// would keep every file of that folder from being backed up, run after run.)
LONG EnsureFoldersOf(EngineState& state, CatalogueRecords& catalogue, const PcHelpers& helpers,
                     const std::u16string& pcPath);

}  // namespace dab::engine
