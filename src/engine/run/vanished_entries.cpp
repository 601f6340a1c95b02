#include "engine/run/vanished_entries.h"

#include "engine/core/engine_state.h"
#include "engine/journal/pc_helpers.h"
#include "engine/core/pc_paths.h"

namespace dab::engine {

LONG RemoveVanishedEntry(EngineState& state, CatalogueRecords& catalogue, std::size_t index) {
  if (index >= state.RemovalList.size()) return 0;
  const FileEntry& entry = state.RemovalList[index];
  PcPath pc = MakeBackupPath(state, entry.path.c_str());
  if (!pc) return 0;  // never a PC copy
  PcHelpers helpers(state.DeviceLink.Get(), &catalogue, state.DeviceName);
  if (entry.IsFolder()) {
    helpers.DeleteTree(LocationPc, pc.path, true);
    return 0;
  }
  // A copy that is gone already is as good as deleted: its record goes all the same.
  bool refused = false;
  if (LONG status = helpers.DeleteCopy(pc.path, &refused); status != 0) return status;
  if (!refused) return 0;
  state.CancelFlag = 1;  // the refused removal is in the journal
  return static_cast<LONG>(ERROR_DATABASE_FAILURE);
}

}  // namespace dab::engine
