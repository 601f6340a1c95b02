// An open PC file: a Win32 file handle.

#include <utility>

#include "platform/files/pc_files.h"
#include "platform/win32/files/kernel32_files.h"
#include "platform/win32/files/system_path.h"

namespace dab::files {
namespace {

constexpr DWORD kHiddenOrSystem = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

}  // namespace

DWORD File::CreateAlways(std::u16string_view path, DWORD attributes, File* out, const File* /*beside*/) {
  std::u16string system;
  if (DWORD status = detail::SystemPath(path, &system)) return status;
  if (DWORD status = detail::CheckNoReparsePointOnTheWay(system, true)) return status;
  std::uint32_t existing = 0;
  if (win32::GetAttributes(system, &existing) == 0) {
    if (existing & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) return ERROR_ACCESS_DENIED;
    // CREATE_ALWAYS refuses a hidden or system file unless the same bits are asked for: the
    // file is replaced whatever it was, with the attributes given.
    if (existing & kHiddenOrSystem) win32::SetAttributes(system, existing & ~kHiddenOrSystem);
  }
  win32::Handle handle = win32::kNoHandle;
  if (DWORD status = win32::OpenFile(system, win32::Open::kCreateAlways, 0, false, &handle)) return status;
  File file;
  file.fd_ = handle;
  file.madeAt_ = system;
  // Exactly the attributes given (CREATE_ALWAYS would add the archive bit).
  const DWORD wanted = attributes & ~FILE_ATTRIBUTE_DIRECTORY;
  if (DWORD status = win32::SetAttributes(system, wanted ? wanted : FILE_ATTRIBUTE_NORMAL)) return status;
  *out = std::move(file);
  return ERROR_SUCCESS;
}

DWORD File::OpenExisting(std::u16string_view path, File* out) {
  std::u16string system;
  if (DWORD status = detail::SystemPath(path, &system)) return status;
  if (DWORD status = detail::CheckNoReparsePointOnTheWay(system, true)) return status;
  std::uint32_t attributes = 0;
  if (DWORD status = win32::GetAttributes(system, &attributes)) return status;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return ERROR_ACCESS_DENIED;  // as CreateFile without backup semantics
  win32::Handle handle = win32::kNoHandle;
  if (DWORD status = win32::OpenFile(system, win32::Open::kRead, 0, false, &handle)) return status;
  File file;
  file.fd_ = handle;
  *out = std::move(file);
  return ERROR_SUCCESS;
}

DWORD File::Read(std::span<std::uint8_t> buffer, std::size_t* bytesRead) {
  *bytesRead = 0;
  if (!IsOpen()) return ERROR_INVALID_HANDLE;
  return win32::Read(fd_, buffer.data(), buffer.size(), bytesRead);
}

DWORD File::Write(std::span<const std::uint8_t> data) {
  if (!IsOpen()) return ERROR_INVALID_HANDLE;
  return win32::Write(fd_, data.data(), data.size());
}

DWORD File::Size(std::uint64_t* size) const {
  if (!IsOpen()) return ERROR_INVALID_HANDLE;
  return win32::Size(fd_, size);
}

DWORD File::GetTimes(FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite) const {
  if (!IsOpen()) return ERROR_INVALID_HANDLE;
  std::uint64_t c = 0, a = 0, w = 0;
  if (DWORD status = win32::GetTimes(fd_, &c, &a, &w)) return status;
  if (creation) *creation = time::FromTicks(c);
  if (lastAccess) *lastAccess = time::FromTicks(a);
  if (lastWrite) *lastWrite = time::FromTicks(w);
  return ERROR_SUCCESS;
}

DWORD File::SizeAndLastWrite(std::uint64_t* size, FILETIME* lastWrite) const {
  if (DWORD status = Size(size)) return status;
  return GetTimes(nullptr, nullptr, lastWrite);
}

DWORD File::SetTimes(const FILETIME* creation, const FILETIME* lastAccess, const FILETIME* lastWrite) {
  if (!IsOpen()) return ERROR_INVALID_HANDLE;
  std::uint64_t c = creation ? time::ToTicks(*creation) : 0;
  std::uint64_t a = lastAccess ? time::ToTicks(*lastAccess) : 0;
  std::uint64_t w = lastWrite ? time::ToTicks(*lastWrite) : 0;
  return win32::SetTimes(fd_, &c, &a, &w);
}

DWORD File::Flush() {
  if (!IsOpen()) return ERROR_INVALID_HANDLE;
  return win32::Flush(fd_);
}

void File::StartWriteBack() {}

void FlushFiles(std::span<File* const> files, std::span<DWORD> results) {
  for (std::size_t i = 0; i < files.size(); ++i) results[i] = files[i]->Flush();
}

DWORD FlushFile(std::u16string_view path) {
  std::u16string system;
  if (DWORD status = detail::SystemPath(path, &system)) return status;
  if (DWORD status = detail::CheckNoReparsePointOnTheWay(system, true)) return status;
  std::uint32_t attributes = 0;
  if (DWORD status = win32::GetAttributes(system, &attributes)) return status;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return ERROR_ACCESS_DENIED;
  // FlushFileBuffers needs write access; the file exists, so opening it shared creates nothing.
  win32::Handle handle = win32::kNoHandle;
  if (DWORD status = win32::OpenFile(system, win32::Open::kLock, 0, false, &handle)) return status;
  const DWORD flushed = win32::Flush(handle);
  win32::Close(handle);
  return flushed;
}

// NTFS keeps its folders' entries in its own log, and Windows has no call that syncs a folder.
DWORD FlushChangedFolders() { return ERROR_SUCCESS; }
DWORD FlushFolder(std::u16string_view /*path*/) { return ERROR_SUCCESS; }

DWORD File::Close() {
  if (!IsOpen()) return ERROR_SUCCESS;
  return win32::Close(std::exchange(fd_, -1));
}

// The file was opened with FILE_SHARE_DELETE, so it may be renamed while still open.
DWORD File::MoveOver(std::u16string_view target) {
  if (madeAt_.empty()) return ERROR_INVALID_HANDLE;
  return MoveFileReplace(madeAt_, target);
}

}  // namespace dab::files
