#include "engine/file_transfer.h"

#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "engine/checksum.h"
#include "engine/engine_state.h"
#include "engine/estimate.h"
#include "engine/fetch_plan.h"
#include "engine/handset_protocol.h"
#include "engine/located_path.h"
#include "engine/partial_file.h"
#include "engine/pc_helpers.h"
#include "engine/pc_paths.h"
#include "engine/recovery_journal.h"
#include "engine/same_file.h"
#include "engine/trace_events.h"

namespace dab::engine {
namespace {

constexpr LONG kDone = 1;  // RequestBatch: every file has been handled

LONG Percent(std::int64_t part, std::int64_t whole) {
  return whole > 0 ? static_cast<LONG>(part * 100 / whole) : 0;
}

void SetProblem(FileEntry& entry, DWORD code) {
  entry.problemKind = kProblemTransfer;
  entry.problemCode = code;
  entry.problemPath = entry.path;
}

void JournalAddition(const EngineState& state, std::u16string_view pcPath, const FileEntry& entry,
                     std::u16string_view fileType) {
  RecoveryEntry missing;
  missing.action = kRecoveryAddRecord;
  missing.pcPath = pcPath;
  missing.epocPath = entry.path;
  missing.fileType = fileType;
  RecoveryJournal(state.DeviceName).AppendRecoveryEntry(missing);
}

// Records a file that is now in place: its old record goes, the new one is added; a refused
// addition is journalled and stops the run.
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

// Makes the folders of a file to be fetched. A PC file that stands where the handset now has a
// folder is the old copy of a file the handset replaced by that folder: the archiving stage has
// kept it at level 1, so it goes, with its record, and the folder is made. (Left in place it
// would keep every file of that folder from being backed up, run after run.)
LONG EnsureFoldersOf(EngineState& state, CatalogueRecords& catalogue, const PcHelpers& helpers,
                     const std::u16string& pcPath) {
  std::u16string blocking;
  const LONG r = helpers.EnsureFolders(LocationPc, pcPath, true, &blocking);
  if (r != static_cast<LONG>(ERROR_INVALID_NAME) || blocking.empty() || !IsArchived(state, blocking)) return r;
  if (helpers.DeleteFile(LocationPc, blocking) != 0) return r;
  catalogue.RemoveFileRecord(state.DeviceName, blocking);
  return helpers.EnsureFolders(LocationPc, pcPath, true);
}

// The batched fetch over CopyList: a small state machine that lives for one FetchAll.
class BatchedFetch {
 public:
  BatchedFetch(EngineState& state, CatalogueRecords& catalogue)
      : state_(state), catalogue_(catalogue), helpers_(state.DeviceLink.Get(), &catalogue, state.DeviceName) {}

  LONG Run() {
    state_.BytesLeftInFile = 0;
    state_.NextCopyIndex = 0;
    for (;;) {
      LONG r = RequestBatch();
      if (r == kDone) return 0;
      if (r != 0) return r;
      if (state_.OperationStatus != 0) return state_.OperationStatus;
      if (state_.CancelFlag != 0) return 0;
    }
  }
  // A file still in progress when the fetch ends (an error, a cancel) leaves no partial copy:
  // the PartialFile member deletes it.

 private:
  bool Wanted(std::size_t index) const { return !state_.CopyList[index].refusedByScan; }

  void SkipUnwanted() {
    while (state_.NextCopyIndex < state_.CopyList.size() && !Wanted(state_.NextCopyIndex)) ++state_.NextCopyIndex;
  }

  LONG RequestBatch() {
    const bool inProgress = state_.BytesLeftInFile > 0;
    if (!inProgress) SkipUnwanted();
    if (!inProgress && state_.NextCopyIndex >= state_.CopyList.size()) return kDone;

    FetchCandidates candidates{state_.CopyList.size(), [&](std::size_t i) { return state_.CopyList[i].size; },
                               [&](std::size_t i) { return Wanted(i); }};
    requested_ = PlanFetch(candidates, inProgress ? state_.NextCopyIndex + 1 : state_.NextCopyIndex,
                           state_.BytesLeftInFile);
    std::vector<std::u16string_view> paths;
    paths.reserve(requested_.size());
    for (std::size_t i : requested_) paths.push_back(state_.CopyList[i].path);
    const Request request = FetchFilesRequest(paths);

    if (!state_.DeviceLink || !state_.RouterSocket) return ERROR_NOT_CONNECTED;
    const DWORD* linkState = nullptr;
    if (state_.DeviceLink->GetLinkState(&linkState) != 0 || linkState == nullptr || linkState[0] != 1) {
      return ERROR_NOT_CONNECTED;
    }

    HRESULT hr = WriteRequest(state_.RouterSocket.Get(), request);
    if (hr < 0) return hr;
    hr = ReceiveReply(state_.RouterSocket.Get(), state_.Reply);
    if (hr < 0) return hr;

    state_.OperationStatus = static_cast<LONG>(MapHandsetError(state_.Reply.StatusByte()));
    if (state_.OperationStatus != 0) return hr;
    try {
      ReceiveBatch();
      state_.OperationStatus = 0;
    } catch (...) {  // a read past the reply's end, or any other failure while parsing it
      state_.OperationStatus = static_cast<LONG>(ReplyEndedEarly::kCode);
    }
    return hr;
  }

  void ReceiveBatch() {
    state_.Reply.cursor = 0;
    PayloadCursor cursor = ReplyCursor(state_.Reply);
    if (state_.BytesLeftInFile > 0 && !ReceiveChunk(cursor)) return;

    std::size_t nextRequested = 0;
    while (!cursor.AtEnd()) {
      // More files than were asked for: the reply does not belong to this request.
      if (nextRequested >= requested_.size()) throw ReplyEndedEarly();
      state_.NextCopyIndex = requested_[nextRequested++];
      FileEntry& entry = state_.CopyList[state_.NextCopyIndex];

      if (BYTE status = cursor.ReadByte(); status != 0) {
        SetProblem(entry, MapHandsetError(status));
        ++state_.NextCopyIndex;
        continue;
      }
      TraceEvent(kTraceStep, 6044, entry.path);
      PcPath pc = MakeBackupPath(state_, entry.path.c_str());
      pcPath_ = pc.path;
      if (pc) EnsureFolders();  // a failure shows when the file is created

      state_.ReportProgress(entry.path.c_str(), pcPath_.c_str(), EstimateSeconds(state_, 0),
                            Percent(state_.BytesCopied, state_.BytesToCopy));
      if (state_.CancelFlag != 0) return;

      state_.BytesLeftInFile = entry.size;
      if (!pc) {
        SetProblem(entry, pc.error);
      } else if (DWORD rc = file_.Create(pcPath_, entry.attributes); rc != 0) {
        SetProblem(entry, rc);
      }
      if (!ReceiveChunk(cursor)) return;
    }
  }

  // The folders of the file in progress. Files come folder by folder, so the folder made for the
  // file before is usually this one's too.
  void EnsureFolders() {
    const std::u16string_view folder = ParentOf(pcPath_);
    if (folder == ensuredFolder_) return;
    if (EnsureFoldersOf(state_, catalogue_, helpers_, pcPath_) == 0) ensuredFolder_ = folder;
  }

  // One chunk of the file at NextCopyIndex. False when the fetch is to stop (cancelled).
  bool ReceiveChunk(PayloadCursor& cursor) {
    FileEntry& entry = state_.CopyList[state_.NextCopyIndex];
    const DWORD length = cursor.ReadDword();
    // A longer chunk than announced is written whole; a shorter one followed by more data ends
    // the file (it shrank on the handset). A shorter one that ends the reply continues in the next.
    if (length > state_.BytesLeftInFile) {
      state_.BytesLeftInFile = length;
    } else if (length < state_.BytesLeftInFile && cursor.Remaining() > length) {
      state_.BytesLeftInFile = length;
    }
    const std::span<const BYTE> bytes = cursor.ReadBytes(length);
    if (entry.problemCode == 0) {
      if (DWORD rc = file_.Write(bytes); rc != 0) SetProblem(entry, rc);
      checksum_.Add(bytes);
    }
    state_.BytesCopied += length;
    state_.BytesLeftInFile -= length;

    if (state_.BytesLeftInFile == 0) return CompleteFile(entry);
    if (entry.problemCode == 0) {
      state_.ReportProgress(entry.path.c_str(), pcPath_.c_str(), EstimateSeconds(state_, 0),
                            Percent(state_.BytesCopied, state_.BytesToCopy));
      if (state_.CancelFlag != 0) {
        file_.Discard();
        return false;
      }
    }
    return true;
  }

  bool CompleteFile(FileEntry& entry) {
    bool stop = false;
    if (entry.problemCode == 0) {
      if (DWORD rc = file_.Commit(entry.modified); rc != 0) SetProblem(entry, rc);
    }
    if (entry.problemCode == 0) {
      catalogue_.RemoveFileRecord(state_.DeviceName, pcPath_);
      if (RecordFetchedFile(state_, catalogue_, pcPath_, entry, entry.fileType, checksum_.Value())) {
        ++state_.FilesCopied;
      }
      state_.ReportProgress(entry.path.c_str(), pcPath_.c_str(), EstimateSeconds(state_, 0),
                            Percent(std::int64_t{state_.SingleFileSize} + state_.BytesCopied, state_.BytesToCopy));
      stop = state_.CancelFlag != 0;  // the entry stays the current one
    } else {
      file_.Discard();
    }
    if (stop) return false;
    ++state_.NextCopyIndex;
    checksum_.Reset();
    return true;
  }

  EngineState& state_;
  CatalogueRecords& catalogue_;
  PcHelpers helpers_;
  std::vector<std::size_t> requested_;  // CopyList indexes of the files of the last request
  PartialFile file_;
  std::u16string pcPath_;  // the PC path of the file in progress
  std::u16string ensuredFolder_;  // the folder whose folders were made last
  RunningChecksum checksum_;
};

// The sum of a PC file's bytes, read back.
std::uint32_t ChecksumOfFile(std::u16string_view pcPath) {
  RunningChecksum sum;
  files::File file;
  if (files::File::OpenExisting(pcPath, &file) != 0) return 0;
  std::vector<std::uint8_t> block(64 * 1024);
  for (;;) {
    std::size_t read = 0;
    if (file.Read(block, &read) != 0 || read == 0) break;
    sum.Add(std::span<const std::uint8_t>(block.data(), read));
  }
  return sum.Value();
}

// The file-type text of a handset file from its information block, or nothing when the device
// link gives no entry or no block. *status is OpenEntry's status.
std::optional<std::u16string> HandsetFileType(IDeviceLink* link, std::u16string_view handsetPath, LONG* status) {
  auto located = MakeLocatedPath(LocationDevice, handsetPath);
  if (!located) {
    *status = ERROR_FILENAME_EXCED_RANGE;
    return std::nullopt;
  }
  ComPtr<IDeviceLinkEntry> entry;
  *status = link->OpenEntry(&*located, entry.Put());
  const BYTE* block = nullptr;
  if (!entry || FAILED(entry->GetInfo(&block)) || block == nullptr) return std::nullopt;
  std::u16string type;
  for (std::size_t i = 0; i < 259; ++i) {
    char16_t c = 0;
    std::memcpy(&c, block + kEntryInfoFileTypeOffset + 2 * i, sizeof c);
    if (c == 0) break;
    type.push_back(c);
  }
  return type;
}

}  // namespace

LONG FetchAll(EngineState& state, CatalogueRecords& catalogue) { return BatchedFetch(state, catalogue).Run(); }

LONG FetchSingleFile(EngineState& state, CatalogueRecords& catalogue, std::size_t index) {
  if (index >= state.CopyList.size()) return 0;
  FileEntry& entry = state.CopyList[index];
  if (entry.refusedByScan) return 0;  // nothing the scan refused is ever fetched
  if (!state.DeviceLink) return ERROR_NOT_CONNECTED;
  TraceEvent(kTraceStep, 6044, entry.path);

  PcPath pc = MakeBackupPath(state, entry.path.c_str());
  if (!pc) {
    SetProblem(entry, pc.error);
    return 0;
  }
  PcHelpers helpers(state.DeviceLink.Get(), &catalogue, state.DeviceName);
  if (LONG r = EnsureFoldersOf(state, catalogue, helpers, pc.path); r != 0) return r;

  state.CurrentDevicePath = entry.path;
  state.CurrentPcPath = pc.path;
  state.SingleFileSize = entry.size;

  IDeviceLink* link = state.DeviceLink.Get();
  if (entry.attributes & kAttributeArchive) {
    TraceEvent(kTraceDetail, 6046, entry.path);
    if (auto located = MakeLocatedPath(LocationDevice, entry.path)) {
      link->SetAttributes(&*located, entry.attributes & ~kAttributeArchive);
    }
  }

  files::FindData found;
  const bool existed = files::GetFileInfo(pc.path, &found) == 0;
  const bool existedAsFile = existed && (found.attributes & files::FILE_ATTRIBUTE_DIRECTORY) == 0;
  if (existed && !existedAsFile) {
    helpers.ClearReadOnly(LocationPc, pc.path);
    helpers.DeleteTree(LocationPc, pc.path, true);
  }

  // Copied beside the PC copy first; the old copy is replaced only by a complete file.
  const std::u16string partial = PartialPathFor(pc.path);
  if (DWORD bits = 0; files::GetFileAttributes(partial, &bits) == 0) {
    helpers.DeleteFile(LocationPc, partial);  // a leftover of an interrupted transfer
  }
  TraceEvent(kTraceDetail, 6045, entry.path.c_str(), pc.path.c_str());
  LONG r = ERROR_FILENAME_EXCED_RANGE;
  auto source = MakeLocatedPath(LocationDevice, entry.path);
  auto target = MakeLocatedPath(LocationPc, partial);
  if (source && target) r = link->CopyFile(&*source, &*target, 1);
  if (r == 0) {
    r = static_cast<LONG>(ReplaceWithPartial(partial, pc.path));
  } else if (DWORD bits = 0; files::GetFileAttributes(partial, &bits) == 0) {
    helpers.DeleteFile(LocationPc, partial);
  }

  if (r == 0) {
    if (auto type = HandsetFileType(link, entry.path, &r)) {
      if (existedAsFile) catalogue.RemoveFileRecord(state.DeviceName, pc.path);
      if (RecordFetchedFile(state, catalogue, pc.path, entry, *type, ChecksumOfFile(pc.path))) {
        ++state.FilesCopied;
        state.BytesCopied += entry.size;
      } else {
        r = ERROR_DATABASE_FAILURE;
      }
    }
  }

  if (r == 0 || r == static_cast<LONG>(ERROR_NOT_CONNECTED)) return r;
  SetProblem(entry, static_cast<DWORD>(r));
  return r == static_cast<LONG>(ERROR_DATABASE_FAILURE) ? r : 0;
}

}  // namespace dab::engine
