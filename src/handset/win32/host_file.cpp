/*
 * Opens a host file for reading and hands over its handle only after checking, on the open handle
 * itself, that it is neither a folder nor a reparse point.
 */
#include "handset/win32/handle_source_file.h"

namespace dab::handset {

namespace {
constexpr std::uint32_t kFolderBit = 0x10;
constexpr std::uint32_t kReparsePointBit = 0x400;
}  // namespace

HandsetStatus OpenHostFileForReading(const std::filesystem::path& host, OwnedHandle* handle, std::uint64_t* size) {
  win32::Handle opened = win32::kNoHandle;
  if (win32::OpenFile(host.u16string(), win32::Open::kRead, 0, /*ownEntry=*/true, &opened) != 0)
    return kErrAccessDenied;
  // Owned from here on, so each early return below closes it.
  OwnedHandle owned(opened);
  std::uint32_t attributes = 0;
  if (win32::Attributes(owned.get(), &attributes) != 0 || (attributes & (kFolderBit | kReparsePointBit)) != 0)
    return kErrAccessDenied;
  if (win32::Size(owned.get(), size) != 0) return kErrAccessDenied;
  *handle = std::move(owned);
  return kErrNone;
}

}  // namespace dab::handset
