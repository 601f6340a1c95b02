#pragma once
// The folders in which this layer made, renamed or removed entries since their changes were last
// made durable (FlushChangedFolders in pc_files.h). Only folders below a confined folder (the data
// folder) are kept: a restore into a folder of the user's, say, is not synced entry by entry.
//
// An entry moved from one folder to another is durable in neither until both are synced, and in
// neither at all if the source folder reaches the disk first: so a move orders its target folder
// before its source folder. The flush syncs the folders in an order that keeps every such rule
// (the order they were first changed, where no rule says otherwise); a move whose rule would
// contradict the ones kept (an entry moved back, say) has everything flushed first.

#include <filesystem>
#include <vector>

#include "platform/base/win_types.h"

namespace dab::files::detail {

// Notes a change of an entry in `hostFolder` (an entry made or removed).
void NoteChangedFolder(const std::filesystem::path& hostFolder);
// Called before an entry is moved from `source` to `target` (two folders); flushes what is noted
// when the move's order would contradict an order already kept. ERROR_SUCCESS or the flush's error.
DWORD BeforeMoveBetween(const std::filesystem::path& target, const std::filesystem::path& source);
// Notes the move once it is made: both folders changed, `target` to be synced before `source`.
void NoteMovedBetween(const std::filesystem::path& target, const std::filesystem::path& source);

// The order the next flush would sync the noted folders in (for tests).
std::vector<std::filesystem::path> FlushOrder();

}  // namespace dab::files::detail
