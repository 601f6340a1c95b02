#include "engine/run/backup_run.h"

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "catalogue/backup_catalogue.h"
#include "engine/archive/archive_levels.h"
#include "engine/core/engine_state.h"
#include "engine/core/estimate.h"
#include "engine/run/file_transfer.h"
#include "engine/run/interrupted_changes.h"
#include "platform/base/text.h"
#include "platform/files/pc_files.h"
#include "engine/core/located_path.h"
#include "engine/copies/damaged_copies.h"
#include "engine/copies/data_folder_repair.h"
#include "engine/copies/pc_helpers.h"
#include "engine/core/pc_paths.h"
#include "engine/records/recovery_journal.h"
#include "engine/run/run_catalogue.h"
#include "engine/run/run_folders.h"
#include "engine/run/run_stamp.h"
#include "engine/run/shift_after_fetch.h"
#include "engine/core/trace_events.h"
#include "engine/run/transfer_mark.h"
#include "engine/run/vanished_entries.h"
#include "platform/time/filetime.h"

namespace dab::engine {
namespace {

// The configuration request is made only when the engine's configuration level reaches this; no
// operation sets that level, so the request stays off.
constexpr WORD kConfigurationRequestLevel = 32;

LONG StagePercent(std::size_t index, std::size_t count) { return static_cast<LONG>(index * 100 / count); }

// The current UTC time in whole seconds since 1601.
std::uint64_t WholeSecondsNow() {
  SYSTEMTIME now;
  time::GetSystemTime(&now);
  now.wMilliseconds = 0;
  FILETIME ft{};
  time::SystemTimeToFileTime(now, &ft);
  return time::ToTicks(ft) / time::kTicksPerSecond;
}

// At the end of its scope, the folders changed since the last commit are synced and the
// catalogue's log is checkpointed.
class DurableAtTheEnd {
 public:
  explicit DurableAtTheEnd(catalogue::CBackupCatalogue& catalogue) : catalogue_(catalogue) {}
  DurableAtTheEnd(const DurableAtTheEnd&) = delete;
  DurableAtTheEnd& operator=(const DurableAtTheEnd&) = delete;
  ~DurableAtTheEnd() {
    files::FlushChangedFolders();
    if (catalogue_.IsOpen()) catalogue_.MakeDurable();
  }

 private:
  catalogue::CBackupCatalogue& catalogue_;
};

class BackupRun {
 public:
  explicit BackupRun(EngineState& state) : state_(state), catalogue_(NewCatalogue(state)), records_(catalogue_) {
    state_.FoldersHoldingCopies.clear();
  }

  LONG Run() {
    LONG result = 0;
    if (!catalogue_.OpenCatalogue(CatalogueFolder(state_), state_.DeviceName)) {
      state_.CancelFlag = 1;
      ReleaseSink();
      result = static_cast<LONG>(catalogue_.LastFailureWasDiskFull() ? ERROR_DISK_FULL : ERROR_DATABASE_FAILURE);
    }
    // What an earlier run left is mended in one order (docs/architecture.md, "The next run's
    // mends"): opening the catalogue has mended an older one's second records already; then the
    // journal, the mark, the pending changes; the walk of the data folder comes after the stages.
    const int journalled = RecoveryJournal(state_.DeviceName).ReplayRecoveryJournal(records_, &state_);
    const bool interrupted = InterruptedRunLeftMark(state_);
    TransferMark mark(state_);  // from here to the end the data folder changes
    state_.TemporariesLeft = false;
    // The catalogue's commits are made durable before the mark goes (declared after it, so it
    // acts first): a power cut after a run that ended must not lose records the mark no longer
    // points the next run at.
    const DurableAtTheEnd durable(catalogue_);
    if (!catalogue_.IsOpen()) mark.KeepForTheNextRun();
    const int pending = FinishInterruptedChanges();
    const bool doubtful = interrupted || journalled > 0 || pending > 0 || catalogue_.NewToThisVersion();
    if (doubtful && catalogue_.IsOpen()) RemoveDamagedBackupCopies(state_, records_);
    LoadThroughputFigures(state_);
    AddUnrecordedEmptyFolders(state_, records_);
    folderNotes_ = NoteFoldersTheRunEmpties(state_, records_);
    RemoveEmptyFolders(state_, records_);

    result = ArchiveStage(result);
    KeepWhatWasNotArchived();
    CopyStage(result);
    RemovalStage(result);
    // The walk of the data folder comes after the stages, which may fill a folder an interrupted
    // run left empty. A stopped run leaves it, and its mark, to the next run; with the catalogue
    // closed it deletes the temporaries only.
    if (state_.TemporariesLeft) mark.KeepForTheNextRun();
    if (doubtful) {
      if (Cancelled() && catalogue_.IsOpen()) {
        mark.KeepForTheNextRun();
      } else {
        RepairDataFolder();
      }
    }
    if (stampTime_ && !Cancelled()) {
      // What the run changed is on stable storage before the stamp says the backup was made.
      if (const DWORD synced = files::FlushChangedFolders(); synced != 0) {
        mark.KeepForTheNextRun();
        if (result == 0) result = static_cast<LONG>(synced);
      } else {
        WriteRunStamp(state_, *stampTime_);
      }
    }

    // Once cancelled, nothing more reaches the application until it connects a sink again.
    if (Cancelled()) ReleaseSink();
    // A catalogue that stopped the run for want of room says so: the disk is full, not cancelled.
    if (result == 0 && Cancelled() && catalogue_.LastFailureWasDiskFull()) result = static_cast<LONG>(ERROR_DISK_FULL);
    // Any non-zero value cancels, so any reports the cancellation (not only 1).
    if (result == 0 && Cancelled()) result = static_cast<LONG>(ERROR_OPERATION_ABORTED);
    return result;
  }

 private:
  void ReleaseSink() { state_.ProgressSink.Reset(); }
  bool Cancelled() const { return state_.CancelFlag != 0; }

  void ArchiveProgress(LONG percent) {
    if (state_.ProgressSink) state_.ProgressSink->OnArchiveProgress(percent, &state_.CancelFlag);
  }
  void RemoveProgress(LONG percent) {
    if (state_.ProgressSink) state_.ProgressSink->OnRemoveProgress(percent, &state_.CancelFlag);
  }

  // The pending changes an interrupted run left; the number found. An older catalogue's second
  // records of a copy have gone when it was opened.
  int FinishInterruptedChanges() {
    if (!catalogue_.IsOpen()) return 0;
    if (const LONG removed = catalogue_.RemovedDuplicates(); removed > 0) {
      TraceEvent(kTraceStep, kTraceRepair, catalogue_.CatalogueFile().c_str(), u"second records of copies removed", removed);
    }
    return engine::FinishInterruptedChanges(state_, records_).found;
  }

  // The whole data folder walked once: an interrupted run's temporaries go, and (with the
  // catalogue open) every record is made to agree with the copies.
  void RepairDataFolder() {
    const DataFolderRepairCounts counts = engine::RepairDataFolder(state_, records_);
    if (counts.recordsMended > 0) {
      TraceEvent(kTraceStep, kTraceRepair, catalogue_.CatalogueFile().c_str(), u"records of the data folder mended",
                 counts.recordsMended);
    }
  }

  // A copy whose archiving failed is kept as it is: its handset file is not fetched (the entry
  // carries the archiving's problem) and, had it vanished, its copy is not removed. The other
  // entries go on.
  void KeepWhatWasNotArchived() {
    if (notArchived_.empty()) return;
    for (FileEntry& entry : state_.CopyList) {
      auto found = notArchived_.find(text::FoldName(NormalizedTabs(entry.path)));
      if (found == notArchived_.end()) continue;
      entry.archiveFailed = true;
      entry.problemKind = found->second.problemKind;
      entry.problemCode = found->second.problemCode;
      entry.problemPath = found->second.problemPath;
    }
  }
  bool WasNotArchived(const FileEntry& entry) const {
    return notArchived_.contains(text::FoldName(NormalizedTabs(entry.path)));
  }

  LONG ArchiveStage(LONG result) {
    state_.StageFlag = 0;
    TraceEvent(kTraceStep, 6022);
    ArchiveProgress(0);
    if (!Cancelled()) {
      PcHelpers helpers(state_.DeviceLink.Get(), &records_, state_.DeviceName);
      std::unordered_set<std::u16string> foldersToRemove;
      // Compared in the PC form: handset paths keep their TABs, PC paths hold spaces there.
      for (const FileEntry& folder : state_.FoldersToRemove) foldersToRemove.insert(NormalizedTabs(folder.path));
      // A changed file is shifted by the fetch, once its new copy is here.
      const std::vector<bool> shiftedByFetch = PlanShiftsAfterFetch(state_);
      const std::size_t count = state_.ArchiveList.size();
      for (std::size_t i = 0; i < state_.ArchiveList.size() && result == 0 && !Cancelled(); ++i) {
        ArchiveProgress(StagePercent(i, count));
        if (Cancelled()) break;
        if (shiftedByFetch[i]) continue;
        const FileEntry& entry = state_.ArchiveList[i];
        if (foldersToRemove.contains(NormalizedTabs(entry.path))) {
          // An empty folder that the folder clean-up has already removed.
          PcPath pc = MakeBackupPath(state_, entry.path.c_str());
          if (pc) {
            helpers.ClearReadOnly(LocationPc, pc.path);
            helpers.RemoveFolderCopy(pc.path);
          }
        } else if (state_.NumArchiveLevels > 0) {
          const LONG r = ArchiveEntry(state_, records_, i, 0, false);
          if (r != 0) NoteNotArchived(state_.ArchiveList[i], r);
          // A refused update stops the run; any other failure stops only this entry.
          if (r == static_cast<LONG>(ERROR_DATABASE_FAILURE)) result = r;
        }
      }
      if (Cancelled()) ReleaseSink();
      ArchiveProgress(100);
    }
    state_.BytesCopied = 0;
    state_.FilesCopied = 0;
    state_.SingleFileSize = 0;
    return result;
  }

  // The copy stage and the stamp. False when the run goes straight to the removal stage.
  bool CopyStage(LONG& result) {
    state_.ReportProgress(nullptr, nullptr, EstimateSeconds(state_, 0), 0);
    if (Cancelled()) return false;

    if (state_.DeviceLink) state_.DeviceLink->SetTimeout(30000);
    TraceEvent(kTraceDetail, 6020);
    const std::uint64_t start = WholeSecondsNow();

    PcPath backup = MakeBackupPath(state_, nullptr);
    std::u16string root = backup.path;
    if (!root.empty() && root.back() == u'\\') root.pop_back();
    NormalizeTabs(root);
    if (!backup) {
      result = static_cast<LONG>(backup.error);
      return false;
    }
    if (!state_.DeviceLink) {
      result = static_cast<LONG>(ERROR_NOT_CONNECTED);
      return false;
    }
    PcHelpers helpers(state_.DeviceLink.Get(), &records_, state_.DeviceName);
    if (LONG r = helpers.EnsureFolders(LocationPc, root, false); r != 0) {
      result = r;
      return false;
    }
    ConfigurationRequest(backup.path);

    state_.StageFlag = 1;
    TraceEvent(kTraceStep, 6023);
    result = FetchAll(state_, records_);
    if (result != 0 || Cancelled()) return false;

    CreateEmptyFolders(state_, records_, folderNotes_);  // a failure shows as CancelFlag
    state_.ReportProgress(nullptr, nullptr, EstimateSeconds(state_, 100), 100);
    if (Cancelled()) return false;

    const std::uint64_t end = WholeSecondsNow();
    if (state_.BytesCopied > 0 && !Cancelled() && end > start) {
      state_.BytesPerSecond = static_cast<DWORD>(static_cast<std::uint64_t>(state_.BytesCopied) / (end - start));
    }
    // The stamp says when the copy stage ended; it is written once the run has not been stopped.
    if (!Cancelled()) stampTime_ = StampTimeNow();
    return true;
  }

  void ConfigurationRequest(const std::u16string& backupFolder) {
    if (state_.ConfigurationLevel < kConfigurationRequestLevel) return;
    TraceEvent(kTraceDetail, 6021);
    if (auto folder = MakeLocatedPath(LocationPc, backupFolder + u"Config")) {
      state_.DeviceLink->BackupConfiguration(2, &*folder);
    }
  }

  // The entry itself carries the failure too, so that a copy without a handset file to fetch (a
  // vanished folder whose copy could not be cleared away) is reported all the same. A refused
  // update is the run's result instead.
  void NoteNotArchived(FileEntry& entry, LONG r) {
    FileEntry problem = entry;
    if (problem.problemKind == kProblemNone) {
      problem.problemKind = entry.IsFolder() ? kProblemArchiveFolder : kProblemArchiveFile;
      problem.problemCode = static_cast<DWORD>(r);
      problem.problemPath = entry.path;
      // The same problem as the fetch's entry, so that a changed file is reported once.
      if (r != static_cast<LONG>(ERROR_DATABASE_FAILURE)) {
        entry.problemKind = problem.problemKind;
        entry.problemCode = problem.problemCode;
        entry.problemPath = problem.problemPath;
      }
    }
    notArchived_.emplace(text::FoldName(NormalizedTabs(entry.path)), std::move(problem));
  }

  void RemovalStage(LONG& result) {
    if (Cancelled()) return;
    RemoveProgress(0);
    const std::size_t count = state_.RemovalList.size();
    for (std::size_t i = 0; i < state_.RemovalList.size() && result == 0 && !Cancelled(); ++i) {
      RemoveProgress(StagePercent(i, count));
      if (Cancelled()) break;
      // A vanished copy that was not archived stays until a run has archived it.
      if (state_.NumArchiveLevels > 0 && WasNotArchived(state_.RemovalList[i])) continue;
      result = RemoveVanishedEntry(state_, records_, i);
    }
    if (Cancelled()) ReleaseSink();
    RemoveProgress(100);
  }

  EngineState& state_;
  catalogue::CBackupCatalogue& catalogue_;
  RunCatalogue records_;
  std::optional<std::u16string> stampTime_;
  // The records of the folders to make that the PC has already, noted before they can empty.
  FolderNotes folderNotes_;
  // The entries whose archiving failed, by folded handset path (in PC form), with the problem.
  std::unordered_map<std::u16string, FileEntry> notArchived_;
};

}  // namespace

LONG RunBackup(EngineState& state) {
  // Every stage works through the device link; without one (no Connect) nothing can be done.
  if (!state.DeviceLink) return static_cast<LONG>(ERROR_NOT_CONNECTED);
  return BackupRun(state).Run();
}

LONG RetryTransfer(EngineState& state, std::size_t index) {
  RunCatalogue records(CurrentCatalogue(state));
  TransferMark mark(state, /*keepAnEarlierMark=*/true);
  const DurableAtTheEnd durable(CurrentCatalogue(state));
  return FetchSingleFile(state, records, index);
}

}  // namespace dab::engine
