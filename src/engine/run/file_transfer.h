#pragma once
// Bringing handset files into the PC Backup folder and recording each in the catalogue.
//
// FetchAll is the copy stage's road: batches of CopyList files requested over the router
// socket, each reply carrying as many files as fit in 40,934 payload bytes, a large file
// continuing at the start of the next reply. Bytes are written to the file's partial copy as they
// arrive and summed into its checksum; a complete file gets the handset's times and attributes,
// replaces the earlier PC copy and is recorded.
//
// FetchSingleFile is ClearProblem's retry: one file through the device link's CopyFile.

#include <cstddef>

#include "engine/records/catalogue_records.h"
#include "platform/base/win_types.h"

namespace dab::engine {

struct EngineState;

// 0 when every file was handled (a file that failed carries its problem) or the fetch was
// cancelled; 2250 when the device link is not connected; a negative status of the socket; the
// mapped status of a reply that is not 0; 38 for a reply that ended early.
LONG FetchAll(EngineState& state, CatalogueRecords& catalogue);

// 0, also when the failure was recorded in the entry; 4313 after a catalogue failure (journalled,
// CancelFlag set); 2250 when the device link is not connected; an EnsureFolders error.
LONG FetchSingleFile(EngineState& state, CatalogueRecords& catalogue, std::size_t index);

}  // namespace dab::engine
