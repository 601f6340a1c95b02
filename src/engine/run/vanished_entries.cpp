#include "engine/run/vanished_entries.h"

#include "engine/core/engine_state.h"
#include "engine/journal/pc_helpers.h"
#include "engine/core/pc_paths.h"
#include "engine/journal/recovery_journal.h"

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
  if (LONG status = helpers.DeleteFile(LocationPc, pc.path); status != 0) return status;
  if (catalogue.RemoveFileRecord(state.DeviceName, pc.path)) return 0;
  RecoveryJournal(state.DeviceName).AppendRecoveryEntry({kRecoveryRemoveRecord, pc.path, {}, {}, {}});
  state.CancelFlag = 1;
  return static_cast<LONG>(ERROR_DATABASE_FAILURE);
}

}  // namespace dab::engine
