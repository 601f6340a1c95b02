/*
 * Climbs from a folder towards the level folder, removing each one that is empty on disk and
 * unrecorded, and ends at the first that is not or cannot be removed.
 */
#include "engine/copies/empty_folders_left.h"

#include <string>
#include <vector>

#include "engine/copies/pc_helpers.h"
#include "engine/core/engine_state.h"
#include "platform/files/pc_files.h"

namespace dab::engine {

void RemoveFoldersLeftEmpty(EngineState& state, CatalogueRecords& catalogue, std::u16string_view folder,
                            std::u16string_view levelRoot) {
  // Below the level's drive folder: the level folder, a backslash, a drive folder, a backslash.
  while (folder.size() > levelRoot.size() + 1 &&
         folder.substr(levelRoot.size() + 1).find(u'\\') != std::u16string_view::npos) {
    // With the root `D:\Backup`, `D:\Backup\C\Docs` enters the loop and `D:\Backup\C` ends it.
    std::vector<files::FindData> inside;
    if (files::FindFiles(std::u16string(folder) + u"\\*.*", &inside) != ERROR_FILE_NOT_FOUND) return;
    if (catalogue.FileRecordState(state.DeviceName, folder, nullptr) != RecordState::kNone) return;
    if (files::RemoveDirectory(folder) != 0) return;
    folder = ParentOf(folder);
  }
}

}  // namespace dab::engine
