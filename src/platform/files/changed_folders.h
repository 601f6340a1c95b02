#pragma once
// The folders in which this layer made, renamed or removed entries since their changes were last
// made durable (FlushChangedFolders in pc_files.h). Only folders below a confined folder (the data
// folder) are kept: a restore into a folder of the user's, say, is not synced entry by entry.

#include <filesystem>

namespace dab::files::detail {

// Notes a change of an entry in `hostFolder`. Call it for a rename's target folder before its
// source folder: the folders are synced in the order they were first noted.
void NoteChangedFolder(const std::filesystem::path& hostFolder);

}  // namespace dab::files::detail
