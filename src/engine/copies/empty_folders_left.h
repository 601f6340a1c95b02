#pragma once
// Folders a copy's move or a fetch that did not happen left empty: from a folder up to the
// level's drive folder, each folder that holds nothing and has no record (an empty handset
// folder's copy keeps its record) is removed. A level holds the folders of its copies, and no
// folder that only a move or a stopped fetch left behind.

#include <string_view>

#include "engine/records/catalogue_records.h"

namespace dab::engine {

struct EngineState;

// `folder` lies below `levelRoot` (the Backup or ArchiveN folder, without a trailing backslash).
void RemoveFoldersLeftEmpty(EngineState& state, CatalogueRecords& catalogue, std::u16string_view folder,
                            std::u16string_view levelRoot);

}  // namespace dab::engine
