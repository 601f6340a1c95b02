#include "engine/run/file_transfer.h"

#include <optional>
#include <string>
#include <vector>

#include "engine/core/engine_state.h"
#include "engine/core/located_path.h"
#include "engine/core/pc_paths.h"
#include "engine/core/trace_events.h"
#include "engine/copies/pc_helpers.h"
#include "engine/records/record_repair.h"
#include "engine/run/partial_file.h"
#include "platform/files/pc_files.h"
#include "engine/run/shift_after_fetch.h"
#include "engine/run/transfer_common.h"
#include "platform/base/crash_point.h"

namespace dab::engine {
namespace {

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
  return ReadInfoText(block, kEntryInfoFileTypeOffset);
}

// Looks for the file first, so that an absent one costs no delete request; the outcome of the
// deletion is not reported.
void DeleteIfThere(const PcHelpers& helpers, const std::u16string& path) {
  if (DWORD bits = 0; files::GetFileAttributes(path, &bits) == 0) helpers.DeleteFile(LocationPc, path);
}

}  // namespace

LONG FetchSingleFile(EngineState& state, CatalogueRecords& catalogue, std::size_t index) {
  if (index >= state.CopyList.size()) return 0;
  FileEntry& entry = state.CopyList[index];
  if (!entry.MayBeFetched()) return 0;  // nothing the scan refused, nor what waits for its archiving
  if (!state.DeviceLink) return ERROR_NOT_CONNECTED;
  TraceEvent(kTraceStep, 6044, entry.path);

  PcPath pc = MakeBackupPath(state, entry.path.c_str());
  if (!pc) {
    SetTransferProblem(entry, pc.error);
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

  // Copied beside the PC copy first; the old copy is replaced only by a complete file.
  const std::u16string partial = PartialPathFor(pc.path);
  DeleteIfThere(helpers, partial);  // a leftover of an interrupted transfer
  TraceEvent(kTraceDetail, 6045, entry.path.c_str(), pc.path.c_str());
  LONG r = ERROR_FILENAME_EXCED_RANGE;
  auto source = MakeLocatedPath(LocationDevice, entry.path);
  auto target = MakeLocatedPath(LocationPc, partial);
  if (source && target) r = link->CopyFile(&*source, &*target, 1);
  // The copy's bytes and times are durable before anything records it or puts it in place.
  if (r == 0) r = static_cast<LONG>(files::FlushFile(partial));

  std::optional<std::u16string> type;
  if (r == 0) type = HandsetFileType(link, entry.path, &r);
  if (r == 0 && !type) r = ERROR_FILE_NOT_FOUND;  // without its type the file cannot be recorded
  files::FindData copied;
  if (r == 0 && type && files::GetFileInfo(partial, &copied) != 0) r = ERROR_FILE_NOT_FOUND;
  if (r != 0 || !type) {
    DeleteIfThere(helpers, partial);
  } else {
    const std::uint32_t checksum = ChecksumOfFile(partial);
    const LONG change = NoteFetchedCopy(state, catalogue, pc.path, entry, *type, copied.lastWriteTime, copied.size, checksum);
    if (change == 0) {
      DeleteIfThere(helpers, partial);
      return ERROR_DATABASE_FAILURE;
    }
    if (const LONG shifted = ShiftBeforeReplacing(state, catalogue, entry); shifted != 0) {
      // The entry carries the archiving's problem; the Backup copy stays the only earlier one.
      DeleteIfThere(helpers, partial);
      AbandonFetchedCopy(state, catalogue, pc.path, change);
      return shifted == static_cast<LONG>(ERROR_DATABASE_FAILURE) ? shifted : 0;
    }
    ClearFolderForFile(state, helpers, pc.path);
    r = static_cast<LONG>(ReplaceWithPartial(partial, pc.path));
    if (r != 0) {
      AbandonFetchedCopy(state, catalogue, pc.path, change);
    } else {
      crash::Point("fetch.renamed");
      if (RecordFetchedFile(state, catalogue, pc.path, entry, *type, checksum, change)) {
        ++state.FilesCopied;
        state.BytesCopied += entry.size;
      } else {
        r = ERROR_DATABASE_FAILURE;
      }
    }
  }

  if (r == 0 || r == static_cast<LONG>(ERROR_NOT_CONNECTED)) return r;
  SetTransferProblem(entry, static_cast<DWORD>(r));
  return r == static_cast<LONG>(ERROR_DATABASE_FAILURE) ? r : 0;
}

}  // namespace dab::engine
