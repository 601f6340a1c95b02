// Copies, renames and file times. A copy is written beside its target under a temporary name
// and renamed over it, so that a failed copy leaves the old target as it was.

#include <atomic>
#include <string>

#include "platform/base/crash_point.h"
#include "platform/base/text.h"
#include "platform/files/pc_files.h"
#include "platform/win32/base/kernel32.h"
#include "platform/win32/files/kernel32_files.h"
#include "platform/win32/files/system_path.h"

namespace dab::files {
namespace {

std::u16string TemporaryBeside(const std::u16string& target) {
  static std::atomic<unsigned> counter{0};
  const std::size_t slash = target.rfind(u'\\');
  const std::u16string folder = slash == std::u16string::npos ? std::u16string() : target.substr(0, slash + 1);
  std::string tail = "copy-" + std::to_string(win32::CurrentProcessId()) + "-" + std::to_string(++counter);
  return folder + std::u16string(kTemporaryNamePrefix) + std::u16string(tail.begin(), tail.end());
}

// A target that is a folder or read-only is refused, as MoveFileEx refuses it on Windows.
DWORD CheckReplaceable(const std::u16string& target) {
  std::uint32_t attributes = 0;
  if (win32::GetAttributes(target, &attributes) != 0) return ERROR_SUCCESS;
  if (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) return ERROR_ACCESS_DENIED;
  return ERROR_SUCCESS;
}

}  // namespace

DWORD CopyFile(std::u16string_view source, std::u16string_view target, bool failIfExists, bool synced) {
  std::u16string from, to;
  if (DWORD status = detail::SystemPath(source, &from)) return status;
  if (DWORD status = detail::SystemPath(target, &to)) return status;
  if (DWORD status = detail::CheckNoReparsePointOnTheWay(from, true)) return status;
  if (DWORD status = detail::CheckNoReparsePointOnTheWay(to, true)) return status;
  std::uint32_t attributes = 0;
  if (DWORD status = win32::GetAttributes(from, &attributes)) return status;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return ERROR_ACCESS_DENIED;
  if (failIfExists && win32::GetAttributes(to, &attributes) == 0) return ERROR_FILE_EXISTS;
  if (DWORD status = CheckReplaceable(to)) return status;

  const std::u16string temporary = TemporaryBeside(to);
  if (DWORD status = win32::CopyFileTo(from, temporary, true)) {
    win32::DeleteFileEntry(temporary);
    return status;
  }
  crash::Point("copy.written");  // the copy is complete beside its target, not yet in place
  // The copy keeps the source's attributes: a read-only copy could not be renamed over the
  // target, so the bit is put back once it is in place.
  std::uint32_t copied = 0;
  win32::GetAttributes(temporary, &copied);
  if (copied & FILE_ATTRIBUTE_READONLY) win32::SetAttributes(temporary, copied & ~FILE_ATTRIBUTE_READONLY);
  if (synced) {
    if (DWORD status = FlushFile(temporary)) {
      win32::DeleteFileEntry(temporary);
      return status;
    }
  }
  if (DWORD status = win32::MoveEntry(temporary, to, !failIfExists)) {
    win32::DeleteFileEntry(temporary);
    return status;
  }
  if (copied & FILE_ATTRIBUTE_READONLY) win32::SetAttributes(to, copied);
  return ERROR_SUCCESS;
}

DWORD MoveFileReplace(std::u16string_view source, std::u16string_view target) {
  std::u16string from, to;
  if (DWORD status = detail::SystemPath(source, &from)) return status;
  if (DWORD status = detail::SystemPath(target, &to)) return status;
  if (DWORD status = detail::CheckNoReparsePointOnTheWay(from, false)) return status;
  if (DWORD status = detail::CheckNoReparsePointOnTheWay(to, true)) return status;
  // A rename to a spelling that differs only in case renames the entry itself.
  const bool sameEntry = text::FoldName(win32::FullPath(from)) == text::FoldName(win32::FullPath(to));
  if (!sameEntry) {
    if (DWORD status = CheckReplaceable(to)) return status;
    return win32::MoveEntry(from, to, true);
  }
  // Wine takes the new spelling for the entry that is already there and changes nothing: the
  // entry goes through a temporary name, and back under the old one should the second step fail.
  const std::u16string temporary = TemporaryBeside(to);
  if (DWORD status = win32::MoveEntry(from, temporary, false)) return status;
  if (DWORD status = win32::MoveEntry(temporary, to, false)) {
    win32::MoveEntry(temporary, from, false);
    return status;
  }
  return ERROR_SUCCESS;
}

DWORD SetFileTimes(std::u16string_view path, const FILETIME* creation, const FILETIME* lastAccess,
                   const FILETIME* lastWrite) {
  std::u16string system;
  if (DWORD status = detail::SystemPath(path, &system)) return status;
  if (DWORD status = detail::CheckNoReparsePointOnTheWay(system, true)) return status;
  win32::Handle handle = win32::kNoHandle;
  if (DWORD status = win32::OpenFile(system, win32::Open::kTimes, 0, false, &handle)) return status;
  std::uint64_t c = creation ? time::ToTicks(*creation) : 0;
  std::uint64_t a = lastAccess ? time::ToTicks(*lastAccess) : 0;
  std::uint64_t w = lastWrite ? time::ToTicks(*lastWrite) : 0;
  const DWORD status = win32::SetTimes(handle, &c, &a, &w);
  win32::Close(handle);
  return status;
}

}  // namespace dab::files
