// The Win32 error of an errno value on Windows, where the C library's errors are numbered as on a
// POSIX system but some (EDQUOT) do not exist: the same table as the POSIX build's without them.
// The standard library's file operations (std::filesystem) report errno values here.

#include <cerrno>

#include "platform/files/pc_files.h"

namespace dab::files {

DWORD Win32ErrorFromErrno(int error, ErrnoContext context) {
  switch (error) {
    case 0:
      return ERROR_SUCCESS;
    case ENOENT:
      return context.folderMissing ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND;
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
      return ERROR_ACCESS_DENIED;
    case EEXIST:
      switch (context.op) {
        case FileOp::kCreateFolder:
          return ERROR_ALREADY_EXISTS;
        case FileOp::kRemoveFolder:
          return ERROR_DIR_NOT_EMPTY;
        case FileOp::kFile:
          return ERROR_FILE_EXISTS;
      }
      return ERROR_FILE_EXISTS;
    case ENOTEMPTY:
      return ERROR_DIR_NOT_EMPTY;
    case ENOSPC:
      return ERROR_DISK_FULL;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case EMFILE:
    case ENFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    case EBADF:
      return ERROR_INVALID_HANDLE;
    case ENOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    case EROFS:
      return ERROR_WRITE_PROTECT;
    case EXDEV:
      return ERROR_NOT_SAME_DEVICE;
    case EBUSY:
      return ERROR_BUSY;
    case ETXTBSY:
      return ERROR_SHARING_VIOLATION;
    case EAGAIN:
      return ERROR_LOCK_VIOLATION;
    case EFBIG:
      return ERROR_FILE_TOO_LARGE;
    case ELOOP:
      return ERROR_CANT_RESOLVE_FILENAME;
    case EIO:
      return ERROR_IO_DEVICE;
    case ENOTSUP:
      return ERROR_NOT_SUPPORTED;
    case ENODEV:
    case ENXIO:
      return ERROR_NOT_READY;
    default:
      return ERROR_GEN_FAILURE;
  }
}

}  // namespace dab::files
