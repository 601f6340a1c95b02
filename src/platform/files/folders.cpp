// CreateDirectory and RemoveDirectory.

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files/attributes.h"
#include "platform/files/changed_folders.h"
#include "platform/files/folder_cache.h"
#include "platform/files/host_path.h"
#include "platform/files/name_index.h"

namespace dab::files {

DWORD CreateDirectory(std::u16string_view path) {
  detail::HostPath resolved;
  if (DWORD status = detail::ResolvePcPath(path, &resolved)) return status;
  // Anything already under that name counts, a file or a case variant included, not just a folder.
  if (resolved.exists) return ERROR_ALREADY_EXISTS;
  if (!resolved.folderExists) return ERROR_PATH_NOT_FOUND;
  // Taken before mkdir, which changes the parent's times.
  const detail::FolderStamp before = detail::StampOf(resolved.folder);
  if (mkdir(resolved.full.c_str(), 0777) != 0)
    return Win32ErrorFromErrno(errno, resolved.Context(FileOp::kCreateFolder));
  // Reached only once mkdir has succeeded; a failed call keeps the cached folders.
  detail::ForgetCachedFolders();
  detail::NoteAdded(resolved.folder, before, resolved.leaf);
  if (resolved.confined) detail::NoteChangedFolder(resolved.folder);
  return ERROR_SUCCESS;
}

// Removes an empty folder only: rmdir itself refuses one with entries, and that error is passed
// on.
DWORD RemoveDirectory(std::u16string_view path) {
  detail::HostPath resolved;
  if (DWORD status = detail::ResolvePcPath(path, &resolved)) return status;
  if (!resolved.exists) return resolved.MissingError();
  if (resolved.isRoot) return ERROR_ACCESS_DENIED;
  struct stat st {};
  // With lstat, a link to a folder named without a trailing separator shows as a link and gets
  // ERROR_DIRECTORY.
  if (lstat(resolved.full.c_str(), &st) != 0) return Win32ErrorFromErrno(errno, resolved.Context());
  if (!S_ISDIR(st.st_mode)) return ERROR_DIRECTORY;
  // Windows keeps a read-only folder; its attribute has to be cleared first.
  if (detail::IsReadOnly(detail::AttributeTarget{-1, resolved.full.c_str()}, st)) return ERROR_ACCESS_DENIED;
  // Both stamps have to come before rmdir: afterwards the folder is no longer there to look at,
  // and its parent's times have changed.
  const detail::FolderStamp self = detail::StampOf(resolved.full);
  const detail::FolderStamp before = detail::StampOf(resolved.folder);
  if (rmdir(resolved.full.c_str()) != 0) return Win32ErrorFromErrno(errno, resolved.Context(FileOp::kRemoveFolder));
  // The notes and caches are touched only after rmdir succeeded, so a refused removal leaves them
  // as they were.
  detail::Forget(self);
  detail::ForgetCachedFolders();
  detail::NoteRemoved(resolved.folder, before, resolved.leaf);
  if (resolved.confined) detail::NoteChangedFolder(resolved.folder);
  return ERROR_SUCCESS;
}

}  // namespace dab::files
