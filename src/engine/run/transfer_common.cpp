/*
 * Keeps the catalogue in step with the Backup copy while a fetched file takes its place. A fetch
 * first makes the folders, then notes a pending change, clears a folder in the way and renames the
 * file. The change's ID then goes to RecordFetchedFile on success, or to AbandonFetchedCopy when
 * the copy did not get into place. A record or pending change the catalogue refuses sets
 * CancelFlag.
 */
#include "engine/run/transfer_common.h"

#include "engine/archive/same_file.h"
#include "engine/core/engine_state.h"
#include "engine/core/pc_paths.h"
#include "engine/records/pending_changes.h"
#include "engine/records/record_repair.h"
#include "engine/records/recovery_journal.h"
#include "platform/files/pc_files.h"

namespace dab::engine {
namespace {

// A path whose attributes cannot be read counts as no folder, so a missing path is never in the
// way.
bool IsFolder(std::u16string_view pcPath) {
  DWORD attributes = 0;
  return files::GetFileAttributes(pcPath, &attributes) == ERROR_SUCCESS &&
         (attributes & files::FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

void JournalFetchedFile(const EngineState& state, std::u16string_view pcPath, const FileEntry& entry,
                        std::u16string_view fileType) {
  RecoveryEntry missing;
  missing.action = kRecoveryAddRecord;
  missing.pcPath = pcPath;
  missing.epocPath = entry.path;
  missing.fileType = fileType;
  RecoveryJournal(state.DeviceName).AppendRecoveryEntry(missing);
}

void SetTransferProblem(FileEntry& entry, DWORD code) {
  entry.problemKind = kProblemTransfer;
  entry.problemCode = code;
  entry.problemPath = entry.path;
}

// The part of the path below the Backup root is looked up below level 1. The prefix must match
// exactly, case included; any path that cannot be mapped answers false, which keeps the copy.
bool IsArchived(EngineState& state, std::u16string_view pcPath) {
  if (state.NumArchiveLevels == 0) return true;
  PcPath backup = MakeBackupPath(state, nullptr);
  PcPath archive = MakeArchivePath(state, nullptr, 1);
  if (!backup || !archive || !pcPath.starts_with(backup.path)) return false;
  const std::u16string copy = archive.path + u"\\" + std::u16string(pcPath.substr(backup.path.size()));
  return SameFile(pcPath, copy);
}

LONG NoteFetchedCopy(EngineState& state, CatalogueRecords& catalogue, std::u16string_view pcPath, FileEntry& entry,
                     std::u16string_view fileType, const FILETIME& modified, std::optional<std::uint64_t> size,
                     std::optional<std::uint32_t> checksum) {
  PendingChange change;
  change.action = kPendingRecord;
  change.pcPath = pcPath;
  change.handsetPath = entry.path;
  change.fileType = fileType;
  change.versionText = state.HandsetVersion;
  // -1 means unknown, so an empty file's size of 0 stays distinct from it.
  change.fileSize = size ? static_cast<std::int64_t>(*size) : -1;
  change.fileTime = static_cast<std::int64_t>(time::ToTicks(modified));
  // Widened without a sign: 0xFFFFFFFF is kept as 4294967295 and cannot be mistaken for the -1 of
  // an unknown checksum.
  change.checksum = checksum ? static_cast<std::int64_t>(*checksum) : -1;
  const LONG id = catalogue.NotePendingChange(change);
  if (id == 0) {
    SetTransferProblem(entry, ERROR_DATABASE_FAILURE);
    state.CancelFlag = 1;
  }
  return id;
}

bool RecordFetchedFile(EngineState& state, CatalogueRecords& catalogue, std::u16string_view pcPath,
                       const FileEntry& entry, std::u16string_view fileType, std::uint32_t checksum, LONG change) {
  RecordGroup group(catalogue);
  bool recorded = catalogue.AddFileRecord(pcPath, entry.path, state.DeviceName, fileType, static_cast<LONG>(checksum),
                                          state.HandsetVersion);
  // A refused record goes to the journal, which takes the change's place.
  catalogue.ClearPendingChange(change);
  // Commit comes first in the expression so that it runs even after a refused record; otherwise
  // the clearing of the change would be skipped.
  recorded = group.Commit() && recorded;
  if (recorded) return true;
  JournalFetchedFile(state, pcPath, entry, fileType);
  state.CancelFlag = 1;
  return false;
}

void AbandonFetchedCopy(EngineState& state, CatalogueRecords& catalogue, std::u16string_view pcPath, LONG change) {
  RecordGroup group(catalogue);
  // Repaired before the change is cleared, and in the same group, so that the change is not given
  // up without the repair.
  RecordRepair(state, catalogue).ReconcileTree(pcPath);
  catalogue.ClearPendingChange(change);
  group.Commit();
}

bool FolderInTheWay(const EngineState& state, std::u16string_view pcPath) {
  return state.NumArchiveLevels == 0 && IsFolder(pcPath);
}

void ClearFolderForFile(EngineState& state, const PcHelpers& helpers, std::u16string_view pcPath) {
  if (!FolderInTheWay(state, pcPath)) return;
  helpers.ClearReadOnly(LocationPc, pcPath);
  helpers.DeleteTree(LocationPc, pcPath, true);
}

LONG EnsureFoldersOf(EngineState& state, CatalogueRecords& catalogue, const PcHelpers& helpers,
                     const std::u16string& pcPath) {
  std::u16string blocking;
  LONG r = helpers.EnsureFolders(LocationPc, pcPath, true, &blocking);
  // IsArchived is asked before DeleteCopy, so a blocking file with no archived copy is not deleted
  // and the error stands. The folders are tried only once more.
  if (r == static_cast<LONG>(ERROR_INVALID_NAME) && !blocking.empty() && IsArchived(state, blocking) &&
      helpers.DeleteCopy(blocking) == 0) {
    r = helpers.EnsureFolders(LocationPc, pcPath, true);
  }
  // The folder is about to hold a file, so a record of it as empty would no longer be true.
  if (r == 0) RecordRepair(state, catalogue).ForgetEmptyFolderRecord(ParentOf(pcPath));
  return r;
}

}  // namespace dab::engine
