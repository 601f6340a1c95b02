#include "engine/run/run_folders.h"

#include "engine/core/engine_state.h"
#include "engine/journal/pc_helpers.h"
#include "engine/core/pc_paths.h"
#include "engine/journal/recovery_journal.h"

namespace dab::engine {
namespace {

bool IsNotFound(DWORD status) { return status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND; }

}  // namespace

void RemoveEmptyFolders(EngineState& state, CatalogueRecords& catalogue) {
  for (const FileEntry& entry : state.FoldersToRemove) {
    std::u16string handsetPath = entry.path;
    do {
      PcPath pc = MakeBackupPath(state, handsetPath.c_str());
      if (!pc) break;
      const DWORD status = files::RemoveDirectory(pc.path);
      // A folder that is gone takes its record along; one that stays keeps it.
      if (status == 0 || IsNotFound(status)) catalogue.RemoveFileRecord(state.DeviceName, pc.path);
      if (status != 0) break;
      handsetPath.resize(ParentOf(handsetPath).size());
    } while (handsetPath.size() > 2);
  }
}

LONG CreateEmptyFolders(EngineState& state, CatalogueRecords& catalogue) {
  PcHelpers helpers(state.DeviceLink.Get(), &catalogue, state.DeviceName);
  while (!state.FoldersToCreate.empty()) {
    const FileEntry& entry = state.FoldersToCreate.front();
    PcPath pc = MakeBackupPath(state, entry.path.c_str());
    LONG r = pc ? 0 : static_cast<LONG>(pc.error);
    std::u16string blocking;
    if (r == 0) r = helpers.EnsureFolders(LocationPc, pc.path, true, &blocking);
    if (r == static_cast<LONG>(ERROR_INVALID_NAME) && !blocking.empty()) {
      if (helpers.DeleteFile(LocationPc, blocking) == 0) catalogue.RemoveFileRecord(state.DeviceName, blocking);
      r = helpers.EnsureFolders(LocationPc, pc.path, true, &blocking);
    }
    if (r == 0) {
      files::CreateDirectory(pc.path);  // it may be there already
      if (!catalogue.AddFileRecord(pc.path, entry.path, state.DeviceName, kOpenFolderType, 0, state.HandsetVersion)) {
        RecoveryJournal(state.DeviceName)
            .AppendRecoveryEntry({kRecoveryAddRecord, pc.path, {}, entry.path, kOpenFolderType});
        state.CancelFlag = 1;
        return static_cast<LONG>(ERROR_DATABASE_FAILURE);
      }
    }
    state.FoldersToCreate.erase(state.FoldersToCreate.begin());
  }
  return 0;
}

}  // namespace dab::engine
