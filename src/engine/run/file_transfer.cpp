#include "engine/run/file_transfer.h"


#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "catalogue/copy_checksum.h"
#include "engine/core/engine_state.h"
#include "engine/core/estimate.h"
#include "engine/run/background_deletes.h"
#include "engine/run/fetch_plan.h"
#include "engine/run/fetch_reply.h"
#include "engine/protocol/handset_protocol.h"
#include "engine/run/partial_file.h"
#include "engine/run/shift_after_fetch.h"
#include "engine/copies/empty_folders_left.h"
#include "engine/archive/planned_shift.h"
#include "engine/copies/pc_helpers.h"
#include "engine/core/pc_paths.h"
#include "engine/core/trace_events.h"
#include "engine/run/transfer_common.h"
#include "platform/base/crash_point.h"

namespace dab::engine {
namespace {

constexpr LONG kDone = 1;  // every file has been handled

LONG Percent(std::int64_t part, std::int64_t whole) {
  return whole > 0 ? static_cast<LONG>(part * 100 / whole) : 0;
}

// The batched fetch over CopyList: a small state machine that lives for one FetchAll.
//
// A reply's files are written to their partial copies and finished one after the other. Finished
// files wait for those of the next replies (a placement: up to 128 files or 8 MiB, or until no
// reply follows), then are made durable together (one wait for the disk for the lot), then each
// is shifted (its older copies) and put in place in turn.
//
// The records of the files a placement puts in place are kept in one group, with the clearing of
// their pending changes (noted and committed before their requests were sent). The group commits
// when the placement is done, or before any step that notes changes of its own or that looks
// at records (making folders, clearing a folder in the way, a copy that could not be put in
// place), so every note is still committed before its file operation. A kill before the group
// commits leaves the notes of its files, and the next run records the copies it finds.
class BatchedFetch {
 public:
  BatchedFetch(EngineState& state, CatalogueRecords& catalogue)
      : state_(state), catalogue_(catalogue), helpers_(state.DeviceLink.Get(), &catalogue, state.DeviceName) {}
  BatchedFetch(const BatchedFetch&) = delete;
  BatchedFetch& operator=(const BatchedFetch&) = delete;
  // The changes of files that were not put in place (the fetch stopped, they were refused) go.
  ~BatchedFetch() {
    KeepRecords();
    DeleteSetAside();
    if (!deletes_.Finish()) state_.TemporariesLeft = true;
    for (FinishedFile& file : finished_) file.file->Discard();  // left by a failure while placing them
    RemoveFoldersOfFilesNotFetched();
    if (changes_.empty() && plans_.empty() && finished_.empty()) return;
    RecordGroup group(catalogue_);
    for (const FinishedFile& file : finished_) catalogue_.ClearPendingChange(file.change);
    for (const auto& [index, change] : changes_) catalogue_.ClearPendingChange(change);
    for (const auto& [index, plan] : plans_) catalogue_.ClearPendingChange(plan.change.id);
    group.Commit();
  }

  // Requests go out one ahead: once a reply has been read through, the request after it is
  // noted and sent, and the handset prepares its reply while this one's files are written. The
  // next request depends only on where the reply leaves the fetch, which reading it tells.
  LONG Run() {
    state_.BytesLeftInFile = 0;
    state_.NextCopyIndex = 0;
    Outgoing outgoing = Send(FetchPosition{0, 0});
    for (;;) {
      if (outgoing.result != kSent) return Stopped(outgoing);
      requested_ = std::move(outgoing.requested);
      const HRESULT hr = ReceiveReply(state_.RouterSocket.Get(), state_.Reply);
      if (hr < 0) {
        PlaceWaiting();
        return hr;
      }
      state_.OperationStatus = static_cast<LONG>(MapHandsetError(state_.Reply.StatusByte()));
      if (state_.OperationStatus != 0) {
        PlaceWaiting();
        return Finished(hr).value_or(0);
      }

      state_.Reply.cursor = 0;
      const FetchedReply reply = ReadFetchedReply(state_.Reply, requested_, Position(),
                                                  [&](std::size_t i) { return state_.CopyList[i].size; });
      outgoing = Outgoing{};
      if (reply.whole && state_.CancelFlag == 0) outgoing = Send(reply.after);
      try {
        const bool throughout = PutReplyInPlace(reply, outgoing.result != kSent);
        // A reply that broke off stops the fetch once what came before the break is dealt with.
        state_.OperationStatus = throughout && !reply.whole ? static_cast<LONG>(ReplyEndedEarly::kCode) : 0;
      } catch (...) {  // any failure while dealing with the reply
        state_.OperationStatus = static_cast<LONG>(ReplyEndedEarly::kCode);
      }
      KeepRecords();
      if (std::optional<LONG> result = Finished(hr)) {
        PlaceWaiting();
        DropReplyOf(outgoing);
        return *result;
      }
    }
  }
  // Whether the catalogue refused a record of a shift made before a file was put in place.
  bool ShiftRefused() const { return shiftRefused_; }

  // A file still in progress when the fetch ends (an error, a cancel) leaves no partial copy:
  // the PartialFile member deletes it.

 private:
  static constexpr LONG kSent = -1;  // Outgoing::result: the request is on its way

  // A file complete in its partial copy, waiting with the others of its reply to be made durable
  // and put in place.
  struct FinishedFile {
    std::size_t index = 0;              // in CopyList
    std::unique_ptr<PartialFile> file;
    std::u16string pcPath;
    LONG change = 0;                    // its pending change (0 once abandoned)
    CopyOnDisk copy;                    // its size and last-write time as finished
    std::uint32_t checksum = 0;
  };

  // A request as it went out: its files, or why none went.
  struct Outgoing {
    LONG result = kDone;  // kSent, kDone (nothing left to ask for), or what stopped it
    bool refused = false;  // the catalogue refused its notes
    std::vector<std::size_t> requested;
  };

  bool Wanted(std::size_t index) const { return state_.CopyList[index].MayBeFetched(); }

  FetchPosition Position() const { return {state_.NextCopyIndex, state_.BytesLeftInFile}; }

  // How the fetch ends after a reply was dealt with, when it does: the result of the reply's
  // read (hr), a problem of the reply, or a cancel.
  std::optional<LONG> Finished(HRESULT hr) const {
    if (hr == kDone) return 0;
    if (hr != 0) return hr;
    if (state_.OperationStatus != 0) return state_.OperationStatus;
    if (state_.CancelFlag != 0) return 0;
    return std::nullopt;
  }

  // A request that could not go out.
  LONG Stopped(const Outgoing& outgoing) {
    if (outgoing.result == kDone) return 0;
    if (outgoing.refused) {
      state_.CancelFlag = 1;
      return 0;
    }
    return outgoing.result;
  }

  // The reply of a request that went out ahead of a fetch that stops is read and dropped, so
  // that the socket is ready for what follows.
  void DropReplyOf(const Outgoing& outgoing) {
    if (outgoing.result != kSent || !state_.RouterSocket) return;
    HandsetReply dropped;
    ReceiveReply(state_.RouterSocket.Get(), dropped);
  }

  // Plans the request that goes on from `at`, notes its files and sends it.
  Outgoing Send(FetchPosition at) {
    Outgoing outgoing;
    const bool inProgress = at.bytesLeft > 0;
    if (!inProgress) {
      while (at.next < state_.CopyList.size() && !Wanted(at.next)) ++at.next;
    }
    if (!inProgress && at.next >= state_.CopyList.size()) return outgoing;  // kDone

    FetchCandidates candidates{state_.CopyList.size(), [&](std::size_t i) { return state_.CopyList[i].size; },
                               [&](std::size_t i) { return Wanted(i); }};
    outgoing.requested = PlanFetch(candidates, inProgress ? at.next + 1 : at.next, at.bytesLeft);
    // The paths are copied: a spilled list keeps an entry in memory only while few others are
    // reached, and a request may name thousands of empty files.
    std::vector<std::u16string> paths;
    paths.reserve(outgoing.requested.size());
    for (std::size_t i : outgoing.requested) paths.push_back(state_.CopyList[i].path);
    const std::vector<std::u16string_view> named(paths.begin(), paths.end());
    const Request request = FetchFilesRequest(named);

    outgoing.result = ERROR_NOT_CONNECTED;
    if (!state_.DeviceLink || !state_.RouterSocket) return outgoing;
    if (!NoteRequested(outgoing.requested)) {
      outgoing.result = 0;
      outgoing.refused = true;
      return outgoing;
    }
    const DWORD* linkState = nullptr;
    if (state_.DeviceLink->GetLinkState(&linkState) != 0 || linkState == nullptr || linkState[0] != 1) {
      return outgoing;
    }
    const HRESULT hr = WriteRequest(state_.RouterSocket.Get(), request);
    outgoing.result = hr < 0 ? hr : kSent;
    return outgoing;
  }

  // The reply's files: each refused, or begun, written and finished in turn; then the finished
  // ones are put in place, once enough wait or no reply follows (`last`). False when it stopped
  // early (cancelled).
  bool PutReplyInPlace(const FetchedReply& reply, bool last) {
    const bool read = WriteReplyFiles(reply);
    if (read && !last && !PlacementDue()) return true;
    return PlaceFinished() && read;
  }

  // Finished files wait for the files of the replies after theirs, so that many are made durable,
  // shifted and recorded together: each of those steps waits for the disk once for the lot (a
  // reply holds a few dozen small files at most). Bounded, for each waits with its file open.
  static constexpr std::size_t kFilesPlacedTogether = 128;
  static constexpr std::uint64_t kBytesPlacedTogether = 8u << 20;

  bool PlacementDue() const {
    std::uint64_t bytes = 0;
    for (const FinishedFile& file : finished_) bytes += file.copy.size;
    return finished_.size() >= kFilesPlacedTogether || bytes >= kBytesPlacedTogether;
  }

  // The files still waiting when the fetch ends, however it ends, are put in place: they are
  // complete on this computer.
  void PlaceWaiting() {
    try {
      if (!finished_.empty()) PlaceFinished();
    } catch (...) {  // what is left of them goes with the fetch
    }
    KeepRecords();
  }

  bool WriteReplyFiles(const FetchedReply& reply) {
    for (const FetchedPart& part : reply.parts) {
      if (part.starts) {
        state_.NextCopyIndex = part.index;
        FileEntry& entry = state_.CopyList[part.index];
        if (part.kind == FetchedPart::Kind::kRefused) {
          SetTransferProblem(entry, MapHandsetError(part.status));
          ForgetChange(part.index);
          ++state_.NextCopyIndex;
          continue;
        }
        if (!BeginFile(part.index)) return false;
      } else if (part.kind == FetchedPart::Kind::kCut) {
        state_.NextCopyIndex = part.index;  // the reply broke off before the file's status byte
      }
      if (part.kind == FetchedPart::Kind::kCut) return true;
      if (!ReceiveChunk(part)) return false;
    }
    return true;
  }

  // The file at `index` (NextCopyIndex) begins: its folders are made and its partial copy
  // created. False when the fetch is to stop (cancelled).
  bool BeginFile(std::size_t index) {
    // The entry is looked up again after each step that may reach many others (a list that has
    // spilled keeps a reference only while few other entries are reached).
    const auto entry = [&]() -> FileEntry& { return state_.CopyList[index]; };
    TraceEvent(kTraceStep, 6044, entry().path);
    PcPath pc = MakeBackupPath(state_, entry().path.c_str());
    pcPath_ = pc.path;
    if (pc) EnsureFolders();  // a failure shows when the file is created

    state_.ReportProgress(entry().path.c_str(), pcPath_.c_str(), EstimateSeconds(state_, 0),
                          Percent(state_.BytesCopied, state_.BytesToCopy));
    if (state_.CancelFlag != 0) return false;

    state_.BytesLeftInFile = entry().size;
    written_ = 0;
    // A finished file waiting under the same partial name (the same PC path, or a name whose hash
    // is the same) is put in place first.
    const std::u16string partial = PartialPathFor(pcPath_);
    if (std::any_of(finished_.begin(), finished_.end(), [&](const FinishedFile& f) { return f.file->PartialPath() == partial; })) {
      if (!PlaceFinished()) return false;
    }
    if (!pc) {
      SetTransferProblem(entry(), pc.error);
    } else if (DWORD rc = file_->Create(pcPath_, entry().attributes); rc != 0) {
      SetTransferProblem(entry(), rc);
    }
    return true;
  }

  // The files of a request are noted as pending changes in one group before any of them is put
  // in place (a file continuing from the last reply, or noted ahead with an earlier request, has
  // its change already), with the files that follow it, up to kFilesNotedTogether, so that one
  // commit notes the files of several requests. Their sizes and checksums are not known yet: the
  // next run takes those from the copy. False when the catalogue refuses; then nothing is
  // requested (and the fetch stops once the reply in hand is dealt with).
  bool NoteRequested(const std::vector<std::size_t>& requested) {
    if (std::all_of(requested.begin(), requested.end(), [&](std::size_t i) { return changes_.contains(i); })) {
      return state_.CancelFlag == 0;
    }
    RecordGroup group(catalogue_);
    std::vector<std::size_t> noted;
    std::unordered_set<std::size_t> inProgress;  // noted by an earlier request
    const std::vector<std::size_t> toNote = WithFilesAhead(requested);
    for (std::size_t index : toNote) {
      if (changes_.contains(index)) {
        inProgress.insert(index);
        continue;
      }
      FileEntry& entry = state_.CopyList[index];
      const PcPath pc = MakeBackupPath(state_, entry.path.c_str());
      if (!pc) continue;  // the file fails when it is created
      // The shift of the file's older copies is planned first (the next run finishes the
      // changes of a killed run in the order they were noted).
      if (!NotePlannedShift(index, entry)) break;
      const LONG change = NoteFetchedCopy(state_, catalogue_, pc.path, entry, entry.fileType, entry.modified,
                                          std::nullopt, std::nullopt);
      if (change == 0) break;
      changes_.emplace(index, change);
      noted.push_back(index);
    }
    if (state_.CancelFlag == 0 && group.Commit()) return true;
    // Nothing of the group was kept.
    for (std::size_t index : noted) changes_.erase(index);
    for (std::size_t index : toNote) {
      if (!inProgress.contains(index)) plans_.erase(index);
    }
    return false;
  }

  // Notes wait for the disk once per commit: a request's files are noted with those of the next
  // requests. A file noted ahead and never fetched (the fetch stops) has its note cleared as a
  // requested one has.
  static constexpr std::size_t kFilesNotedTogether = 128;

  // `requested` and the files to be fetched after it that have no note yet, up to
  // kFilesNotedTogether without a note in all.
  std::vector<std::size_t> WithFilesAhead(const std::vector<std::size_t>& requested) const {
    std::vector<std::size_t> files = requested;
    std::size_t unnoted = static_cast<std::size_t>(
        std::count_if(requested.begin(), requested.end(), [&](std::size_t i) { return !changes_.contains(i); }));
    for (std::size_t i = requested.empty() ? 0 : requested.back() + 1;
         unnoted < kFilesNotedTogether && i < state_.CopyList.size(); ++i) {
      if (!Wanted(i) || changes_.contains(i)) continue;
      files.push_back(i);
      ++unnoted;
    }
    return files;
  }

  // Notes the plan of a changed file's shift, where it can be planned. False when refused.
  bool NotePlannedShift(std::size_t index, const FileEntry& entry) {
    if (entry.shiftFirst == FileEntry::kNoShift || entry.shiftFirst >= state_.ArchiveList.size()) return true;
    // (A copy that is the listed version already is not planned: the shift pass by pass leaves it.)
    std::optional<PlannedShift> plan = PlanShift(state_, state_.ArchiveList[entry.shiftFirst], entry);
    if (!plan) return true;
    plan->change.id = catalogue_.NotePendingChange(plan->change);
    if (plan->change.id == 0) return false;
    plans_.insert_or_assign(index, std::move(*plan));
    return true;
  }

  // The shift of the file at NextCopyIndex, whose new copy is complete, before the copy goes in
  // place: as planned, in the placement's group, or else pass by pass. False when it failed (the
  // entry waits for a run that archives it).
  bool ShiftFirst(std::size_t index) {
    // (Looked up again after each step that may reach many other entries; see BeginFile.)
    const auto entry = [&]() -> FileEntry& { return state_.CopyList[index]; };
    if (auto plan = plans_.find(index); plan != plans_.end()) {
      const PlannedShift planned = std::move(plan->second);
      plans_.erase(plan);
      if (!records_) records_.emplace(catalogue_);
      FileEntry& archived = state_.ArchiveList[entry().shiftFirst];
      const LONG r = MakePlannedShift(state_, catalogue_, planned, archived, &setAside_);
      if (r == 0) {
        entry().shiftFirst = FileEntry::kNoShift;
        return true;
      }
      if (r != kShiftNotAsPlanned) {
        if (r == static_cast<LONG>(ERROR_DATABASE_FAILURE)) shiftRefused_ = true;
        KeepForArchiving(entry(), state_.ArchiveList[entry().shiftFirst], r);
        KeepRecords();  // what was moved is recorded
        return false;
      }
      KeepRecords();
      RecordGroup cleared(catalogue_);
      catalogue_.ClearPendingChange(planned.change.id);
      cleared.Commit();
    }
    KeepRecords();  // the shift notes its own change and reads records
    const LONG shifted = ShiftBeforeReplacing(state_, catalogue_, entry());
    // A refused record of the shift ends the run as it does in the archive stage.
    if (shifted == static_cast<LONG>(ERROR_DATABASE_FAILURE)) shiftRefused_ = true;
    return shifted == 0;
  }

  // The pending change of a file that will not be put in place goes.
  void ForgetChange(std::size_t index) {
    if (auto plan = plans_.find(index); plan != plans_.end()) {
      catalogue_.ClearPendingChange(plan->second.change.id);
      plans_.erase(plan);
    }
    auto found = changes_.find(index);
    if (found == changes_.end()) return;
    catalogue_.ClearPendingChange(found->second);
    changes_.erase(found);
  }

  // The complete file at NextCopyIndex is finished in its partial copy (its times and attributes
  // given, its write to the disk begun), to be put in place with the others of its reply. False
  // when it failed.
  bool FinishFile(FileEntry& listed) {
    FileEntry* entry = &listed;
    LONG change = 0;
    if (auto noted = changes_.find(state_.NextCopyIndex); noted != changes_.end()) {
      change = noted->second;
      changes_.erase(noted);  // from here on this file's own steps clear it
    } else {
      KeepRecords();  // the note is committed on its own
      entry = &state_.CopyList[state_.NextCopyIndex];  // (KeepRecords may reach many other entries)
      change = NoteFetchedCopy(state_, catalogue_, pcPath_, *entry, entry->fileType, entry->modified, written_,
                               checksum_.Value());
    }
    if (change == 0) {
      file_->Discard();
      return false;
    }
    // Finished first: a run killed once the levels are shifted finds the complete copy, and the
    // next run puts it in place (a shifted Backup copy is never left without its successor).
    CopyOnDisk copy;
    if (DWORD rc = file_->Finish(entry->modified, &copy.size, &copy.lastWrite); rc != 0) {
      SetTransferProblem(*entry, rc);
      KeepRecords();
      AbandonFetchedCopy(state_, catalogue_, pcPath_, change);
      return false;
    }
    finished_.push_back(FinishedFile{state_.NextCopyIndex, std::move(file_), pcPath_, change, copy, checksum_.Value()});
    file_ = std::make_unique<PartialFile>();
    return true;
  }

  // The finished files, durable together, each shifted and put in place in turn, its record in
  // the placement's group. False when the fetch is to stop (cancelled).
  bool PlaceFinished() {
    std::vector<FinishedFile> files = std::move(finished_);
    finished_.clear();
    std::vector<PartialFile*> partials;
    partials.reserve(files.size());
    for (FinishedFile& file : files) partials.push_back(file.file.get());
    std::vector<DWORD> durable(files.size(), ERROR_SUCCESS);
    PartialFile::MakeDurableTogether(partials, durable);
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (durable[i] != 0) {
        SetTransferProblem(state_.CopyList[files[i].index], durable[i]);
        Abandon(files[i]);
      }
    }
    bool stopped = false;
    for (FinishedFile& file : files) {
      if (file.change == 0) continue;  // abandoned
      if (stopped) {
        file.file->Discard();
        Abandon(file);
        continue;
      }
      if (!PutInPlace(file)) {
        ForgetChange(file.index);
        continue;
      }
      RecordInGroup(file);
      state_.ReportProgress(state_.CopyList[file.index].path.c_str(), file.pcPath.c_str(), EstimateSeconds(state_, 0),
                            Percent(std::int64_t{state_.SingleFileSize} + state_.BytesCopied, state_.BytesToCopy));
      if (state_.CancelFlag != 0) {
        stopped = true;
        state_.NextCopyIndex = file.index;  // the entry stays the current one
      }
    }
    DeleteSetAside();
    return !stopped;
  }

  // The copies the placement's shifts discarded, set aside under temporary names, are deleted
  // while the fetch goes on. One that cannot be is left to the next run's walk (the run's mark
  // stays).
  void DeleteSetAside() {
    deletes_.Add(std::move(setAside_));
    setAside_.clear();
  }

  // A finished file that will not be put in place: its note and its plan go.
  void Abandon(FinishedFile& file) {
    KeepRecords();
    AbandonFetchedCopy(state_, catalogue_, file.pcPath, file.change);
    ForgetChange(file.index);
    file.change = 0;
  }

  // The finished, durable file replaces the earlier copy, as its pending change says, once the
  // earlier copy is shifted. False when it could not (its note is cleared then).
  bool PutInPlace(FinishedFile& file) {
    if (state_.CopyList[file.index].shiftFirst != FileEntry::kNoShift && !ShiftFirst(file.index)) {
      file.file->Discard();
      KeepRecords();
      AbandonFetchedCopy(state_, catalogue_, file.pcPath, file.change);
      return false;
    }
    if (FolderInTheWay(state_, file.pcPath)) {
      KeepRecords();
      ClearFolderForFile(state_, helpers_, file.pcPath);
    }
    crash::Point("fetch.noted");
    if (DWORD rc = file.file->PutInPlace(); rc != 0) {
      SetTransferProblem(state_.CopyList[file.index], rc);
      KeepRecords();
      AbandonFetchedCopy(state_, catalogue_, file.pcPath, file.change);
      return false;
    }
    crash::Point("fetch.renamed");
    return true;
  }

  // The folders of the file in progress. Files come folder by folder, so the folder made for the
  // file before is usually this one's too.
  void EnsureFolders() {
    const std::u16string_view folder = ParentOf(pcPath_);
    if (folder == ensuredFolder_) return;
    KeepRecords();
    if (EnsureFoldersOf(state_, catalogue_, helpers_, pcPath_) == 0) {
      ensuredFolder_ = folder;
      ensured_.emplace_back(folder);
    }
  }

  // A folder made for files of which none was put in place (refused, or the fetch stopped) goes
  // again: left empty, it would stand for an empty handset folder that is not there.
  void RemoveFoldersOfFilesNotFetched() {
    const PcPath backup = MakeBackupPath(state_, nullptr);
    if (!backup || ensured_.empty()) return;
    std::u16string_view root = backup.path;
    if (!root.empty() && root.back() == u'\\') root.remove_suffix(1);
    for (auto folder = ensured_.rbegin(); folder != ensured_.rend(); ++folder) {
      RemoveFoldersLeftEmpty(state_, catalogue_, *folder, root);
    }
  }

  // One chunk of the file at NextCopyIndex. False when the fetch is to stop (cancelled).
  bool ReceiveChunk(const FetchedPart& part) {
    FileEntry& entry = state_.CopyList[state_.NextCopyIndex];
    const std::span<const BYTE> bytes = part.bytes;
    if (entry.problemCode == 0) {
      if (DWORD rc = file_->Write(bytes); rc != 0) SetTransferProblem(entry, rc);
      checksum_.Add(bytes);
      written_ += bytes.size();
    }
    state_.BytesCopied += bytes.size();
    state_.BytesLeftInFile = part.leftAfter;

    if (state_.BytesLeftInFile == 0) return CompleteFile(entry);
    crash::Point("fetch.chunk");  // part of a file written to its partial copy
    if (entry.problemCode == 0) {
      state_.ReportProgress(entry.path.c_str(), pcPath_.c_str(), EstimateSeconds(state_, 0),
                            Percent(state_.BytesCopied, state_.BytesToCopy));
      if (state_.CancelFlag != 0) {
        file_->Discard();
        return false;
      }
    }
    return true;
  }

  bool CompleteFile(FileEntry& entry) {
    if (entry.problemCode != 0 || !FinishFile(entry)) {
      file_->Discard();
      ForgetChange(state_.NextCopyIndex);
    }
    ++state_.NextCopyIndex;
    checksum_.Reset();
    return true;
  }

  // The record of the file just put in place, in the placement's group, with the clearing of its
  // change. A refused record ends the fetch: the group commits, and the journal takes the
  // record's place.
  void RecordInGroup(const FinishedFile& file) {
    if (!records_) records_.emplace(catalogue_);
    const FileEntry& entry = state_.CopyList[file.index];
    const bool added = catalogue_.AddFileRecordOfCopy(file.pcPath, entry.path, state_.DeviceName, entry.fileType,
                                                      static_cast<LONG>(file.checksum), state_.HandsetVersion,
                                                      file.copy);
    catalogue_.ClearPendingChange(file.change);
    if (added) {
      inGroup_.emplace_back(file.index, file.pcPath);
      return;
    }
    KeepRecords();
    const FileEntry& refused = state_.CopyList[file.index];  // (KeepRecords may reach many others)
    JournalFetchedFile(state_, file.pcPath, refused, refused.fileType);
    state_.CancelFlag = 1;
  }

  // Commits the placement's group. When it is not kept, the journal keeps the records of its files
  // and the fetch ends.
  void KeepRecords() {
    if (!records_) return;
    const bool kept = records_->Commit();
    records_.reset();
    if (kept) {
      state_.FilesCopied += static_cast<LONG>(inGroup_.size());
    } else if (!inGroup_.empty()) {
      for (const auto& [index, pcPath] : inGroup_) {
        const FileEntry& entry = state_.CopyList[index];
        JournalFetchedFile(state_, pcPath, entry, entry.fileType);
      }
      state_.CancelFlag = 1;
    }
    inGroup_.clear();
  }

  EngineState& state_;
  CatalogueRecords& catalogue_;
  PcHelpers helpers_;
  std::vector<std::size_t> requested_;  // CopyList indexes of the files of the last request

  std::unique_ptr<PartialFile> file_ = std::make_unique<PartialFile>();  // the file in progress
  std::u16string pcPath_;  // the PC path of the file in progress
  std::u16string ensuredFolder_;  // the folder whose folders were made last
  std::vector<std::u16string> ensured_;  // every folder whose folders were made, in turn
  catalogue::RecordChecksum checksum_;
  std::uint64_t written_ = 0;  // bytes of the file in progress written to its partial copy
  std::vector<FinishedFile> finished_;  // the reply's finished files, in turn
  std::optional<RecordGroup> records_;  // the group of the reply's records, while one is open
  std::vector<std::pair<std::size_t, std::u16string>> inGroup_;  // the files recorded in it: index, PC path
  std::unordered_map<std::size_t, LONG> changes_;  // CopyList index → its noted pending change
  std::unordered_map<std::size_t, PlannedShift> plans_;  // CopyList index → its noted shift plan
  std::vector<std::u16string> setAside_;  // the discarded copies of the placement's shifts
  BackgroundDeletes deletes_;
  bool shiftRefused_ = false;
};

}  // namespace

LONG FetchAll(EngineState& state, CatalogueRecords& catalogue) {
  BatchedFetch fetch(state, catalogue);
  const LONG result = fetch.Run();
  return result == 0 && fetch.ShiftRefused() ? static_cast<LONG>(ERROR_DATABASE_FAILURE) : result;
}

}  // namespace dab::engine
