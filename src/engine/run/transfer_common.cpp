#include "engine/run/transfer_common.h"

#include "engine/core/engine_state.h"
#include "engine/core/pc_paths.h"
#include "engine/journal/recovery_journal.h"
#include "engine/archive/same_file.h"

namespace dab::engine {
namespace {

void JournalAddition(const EngineState& state, std::u16string_view pcPath, const FileEntry& entry,
                     std::u16string_view fileType) {
  RecoveryEntry missing;
  missing.action = kRecoveryAddRecord;
  missing.pcPath = pcPath;
  missing.epocPath = entry.path;
  missing.fileType = fileType;
  RecoveryJournal(state.DeviceName).AppendRecoveryEntry(missing);
}

// Whether the PC file at `pcPath` (below Backup) is safe to give up: its level-1 copy is there,
// or no archive levels are kept.
bool IsArchived(EngineState& state, std::u16string_view pcPath) {
  if (state.NumArchiveLevels == 0) return true;
  PcPath backup = MakeBackupPath(state, nullptr);
  PcPath archive = MakeArchivePath(state, nullptr, 1);
  if (!backup || !archive || !pcPath.starts_with(backup.path)) return false;
  const std::u16string copy = archive.path + u"\\" + std::u16string(pcPath.substr(backup.path.size()));
  return SameFile(pcPath, copy);
}

}  // namespace

void SetTransferProblem(FileEntry& entry, DWORD code) {
  entry.problemKind = kProblemTransfer;
  entry.problemCode = code;
  entry.problemPath = entry.path;
}

bool RecordFetchedFile(EngineState& state, CatalogueRecords& catalogue, std::u16string_view pcPath,
                       const FileEntry& entry, std::u16string_view fileType, std::uint32_t checksum) {
  if (catalogue.AddFileRecord(pcPath, entry.path, state.DeviceName, fileType, static_cast<LONG>(checksum),
                              state.HandsetVersion)) {
    return true;
  }
  JournalAddition(state, pcPath, entry, fileType);
  state.CancelFlag = 1;
  return false;
}

LONG EnsureFoldersOf(EngineState& state, CatalogueRecords& catalogue, const PcHelpers& helpers,
                     const std::u16string& pcPath) {
  std::u16string blocking;
  const LONG r = helpers.EnsureFolders(LocationPc, pcPath, true, &blocking);
  if (r != static_cast<LONG>(ERROR_INVALID_NAME) || blocking.empty() || !IsArchived(state, blocking)) return r;
  if (helpers.DeleteFile(LocationPc, blocking) != 0) return r;
  catalogue.RemoveFileRecord(state.DeviceName, blocking);
  return helpers.EnsureFolders(LocationPc, pcPath, true);
}

}  // namespace dab::engine
