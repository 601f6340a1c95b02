#include "engine/run/file_transfer.h"

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "engine/run/checksum.h"
#include "engine/core/engine_state.h"
#include "engine/core/located_path.h"
#include "engine/run/partial_file.h"
#include "engine/journal/pc_helpers.h"
#include "engine/core/pc_paths.h"
#include "engine/core/trace_events.h"
#include "engine/run/transfer_common.h"

namespace dab::engine {
namespace {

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

LONG FetchSingleFile(EngineState& state, CatalogueRecords& catalogue, std::size_t index) {
  if (index >= state.CopyList.size()) return 0;
  FileEntry& entry = state.CopyList[index];
  if (entry.refusedByScan) return 0;  // nothing the scan refused is ever fetched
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
  SetTransferProblem(entry, static_cast<DWORD>(r));
  return r == static_cast<LONG>(ERROR_DATABASE_FAILURE) ? r : 0;
}

}  // namespace dab::engine
