#include "engine/run/run_folders.h"

#include "engine/core/engine_state.h"
#include "engine/core/pc_paths.h"
#include "engine/journal/pc_helpers.h"
#include "engine/journal/pending_changes.h"
#include "engine/journal/recovery_journal.h"
#include "engine/run/transfer_common.h"
#include "platform/base/crash_point.h"

namespace dab::engine {
namespace {

bool IsFile(std::u16string_view pcPath) {
  DWORD attributes = 0;
  return files::GetFileAttributes(pcPath, &attributes) == ERROR_SUCCESS &&
         (attributes & files::FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// A file where the folder or one of its parents goes is the old copy of a file the handset
// replaced by a folder: once archived it goes with its record. False when it stays.
bool GiveUpFileInTheWay(EngineState& state, const PcHelpers& helpers, const std::u16string& path) {
  return IsArchived(state, path) && helpers.DeleteCopy(path) == 0;
}

LONG NoteFolder(EngineState& state, CatalogueRecords& catalogue, const std::u16string& pcPath,
                const FileEntry& entry) {
  PendingChange change;
  change.action = kPendingRecord;
  change.pcPath = pcPath;
  change.handsetPath = entry.path;
  change.fileType = kOpenFolderType;
  change.versionText = state.HandsetVersion;
  return catalogue.NotePendingChange(change);
}

}  // namespace

void RemoveEmptyFolders(EngineState& state, CatalogueRecords& catalogue) {
  PcHelpers helpers(state.DeviceLink.Get(), &catalogue, state.DeviceName);
  for (const FileEntry& entry : state.FoldersToRemove) {
    std::u16string handsetPath = entry.path;
    do {
      PcPath pc = MakeBackupPath(state, handsetPath.c_str());
      if (!pc) break;
      // A folder that is gone takes its record along; one that stays keeps it. A record the
      // catalogue refuses to remove is journalled.
      if (helpers.RemoveFolderCopy(pc.path) != 0) break;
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
    if (r == static_cast<LONG>(ERROR_INVALID_NAME) && !blocking.empty() &&
        GiveUpFileInTheWay(state, helpers, blocking)) {
      r = helpers.EnsureFolders(LocationPc, pc.path, true, &blocking);
    }
    // The handset replaced a file by this empty folder: the file's copy gives way once archived.
    if (r == 0 && IsFile(pc.path) && !GiveUpFileInTheWay(state, helpers, pc.path)) r = ERROR_INVALID_NAME;
    if (r == 0) {
      const LONG change = NoteFolder(state, catalogue, pc.path, entry);
      if (change == 0) {
        state.CancelFlag = 1;
        return static_cast<LONG>(ERROR_DATABASE_FAILURE);
      }
      files::CreateDirectory(pc.path);  // it may be there already
      crash::Point("folder.made");
      RecordGroup group(catalogue);
      bool recorded =
          catalogue.AddFileRecord(pc.path, entry.path, state.DeviceName, kOpenFolderType, 0, state.HandsetVersion);
      catalogue.ClearPendingChange(change);
      recorded = group.Commit() && recorded;
      if (!recorded) {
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
