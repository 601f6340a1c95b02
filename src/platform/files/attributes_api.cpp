// GetFileAttributes / SetFileAttributes and SetFileTimes on PC paths.

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "platform/files/attributes.h"
#include "platform/files/host_path.h"
#include "platform/files/host_stat.h"

namespace dab::files {

// The output is set before anything can fail, so a caller that ignores the status still sees
// INVALID_FILE_ATTRIBUTES.
DWORD GetFileAttributes(std::u16string_view path, DWORD* attributes) {
  *attributes = INVALID_FILE_ATTRIBUTES;
  detail::HostPath resolved;
  if (DWORD status = detail::ResolvePcPath(path, &resolved)) return status;
  if (!resolved.exists) return resolved.MissingError();
  // Answered before stat, which would follow the link and describe its target instead.
  if (resolved.isLink) {
    *attributes = FILE_ATTRIBUTE_REPARSE_POINT;
    return ERROR_SUCCESS;
  }
  struct stat st {};
  if (stat(resolved.full.c_str(), &st) != 0) return Win32ErrorFromErrno(errno, resolved.Context());
  *attributes = detail::AttributesOf(detail::AttributeTarget{-1, resolved.full.c_str()}, st);
  return ERROR_SUCCESS;
}

// Replaces the whole set of kept attributes rather than adding to it: passing only hidden clears
// read-only, system and archive.
DWORD SetFileAttributes(std::u16string_view path, DWORD attributes) {
  detail::HostPath resolved;
  if (DWORD status = detail::ResolvePcPath(path, &resolved)) return status;
  if (!resolved.exists) return resolved.MissingError();
  if (resolved.isLink) return ERROR_STOPPED_ON_SYMLINK;  // chmod and xattrs would reach the target
  struct stat st {};
  // The current mode is needed because ApplyAttributes derives the new one from it, keeping the
  // bits it does not change.
  if (stat(resolved.full.c_str(), &st) != 0) return Win32ErrorFromErrno(errno, resolved.Context());
  // `fresh` stays false, as an existing entry may hold a stored value that has to be removed when
  // no kept bit is set.
  return detail::ApplyAttributes(detail::AttributeTarget{-1, resolved.full.c_str()}, st, attributes);
}

DWORD SetFileTimes(std::u16string_view path, const FILETIME* /*creation: not kept*/, const FILETIME* lastAccess,
                   const FILETIME* lastWrite) {
  detail::HostPath resolved;
  if (DWORD status = detail::ResolvePcPath(path, &resolved)) return status;
  if (!resolved.exists) return resolved.MissingError();
  // With flags 0, utimensat follows links and would change the target's times.
  if (resolved.isLink) return ERROR_STOPPED_ON_SYMLINK;
  // utimensat fixes this order: access time first, then modification time.
  const struct timespec times[2] = {detail::HostTimeOrOmit(lastAccess), detail::HostTimeOrOmit(lastWrite)};
  if (utimensat(AT_FDCWD, resolved.full.c_str(), times, 0) != 0)
    return Win32ErrorFromErrno(errno, resolved.Context());
  return ERROR_SUCCESS;
}

}  // namespace dab::files
