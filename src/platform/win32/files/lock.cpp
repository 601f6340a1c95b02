// FileLock on Windows: an exclusive byte-range lock (LockFileEx) on a byte far beyond the file's
// data, which the system drops when the handle is closed or the process ends in any way. The
// data itself stays readable, so a refused taker can read the holder's process id.

#include <cstdlib>
#include <string>
#include <utility>

#include "platform/files/pc_files.h"
#include "platform/win32/base/kernel32.h"
#include "platform/win32/files/kernel32_files.h"
#include "platform/win32/files/system_path.h"

namespace dab::files {
namespace {

DWORD HolderFromFile(win32::Handle handle) {
  char text[32] = {};
  std::size_t read = 0;
  if (win32::Read(handle, text, sizeof text - 1, &read) != 0 || read == 0) return 0;
  return static_cast<DWORD>(std::strtoul(text, nullptr, 10));
}

void WriteOwnId(win32::Handle handle) {
  const std::string text = std::to_string(win32::CurrentProcessId()) + "\r\n";
  if (win32::Truncate(handle) == 0) win32::Write(handle, text.data(), text.size());
  win32::Flush(handle);
}

}  // namespace

void FileLock::Release() {
  if (fd_ < 0) return;
  // The id goes first, so that no one reads it once the lock is gone.
  win32::Truncate(fd_);
  win32::Close(std::exchange(fd_, -1));
}

DWORD FileLock::Acquire(std::u16string_view path, FileLock* out, DWORD* holder) {
  if (holder) *holder = 0;
  std::u16string system;
  if (DWORD status = detail::SystemPath(path, &system)) return status;
  if (DWORD status = detail::CheckNoReparsePointOnTheWay(system, true)) return status;
  win32::Handle handle = win32::kNoHandle;
  if (DWORD status = win32::OpenFile(system, win32::Open::kLock, 0, true, &handle)) return status;
  if (DWORD status = win32::LockExclusive(handle)) {
    if (status == ERROR_LOCK_VIOLATION && holder) *holder = HolderFromFile(handle);
    win32::Close(handle);
    return status;
  }
  WriteOwnId(handle);
  out->Release();
  out->fd_ = handle;
  return ERROR_SUCCESS;
}

}  // namespace dab::files
