#pragma once
// The removal stage's work on one RemovalList entry: the Backup copy of a handset file or
// folder that no longer exists is deleted with its record.

#include <cstddef>

#include "engine/journal/catalogue_records.h"
#include "platform/base/win_types.h"

namespace dab::engine {

struct EngineState;

// 0; the device link's DeleteFile status when a file, or a copy below a vanished folder, cannot
// be deleted (the copy stays with its record); 4313 when a record cannot be removed (journalled,
// CancelFlag set).
LONG RemoveVanishedEntry(EngineState& state, CatalogueRecords& catalogue, std::size_t index);

}  // namespace dab::engine
