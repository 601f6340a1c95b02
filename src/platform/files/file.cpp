// The open PC file.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/files/attributes.h"
#include "platform/files/changed_folders.h"
#include "platform/files/host_path.h"
#include "platform/files/host_stat.h"
#include "platform/files/name_index.h"
#include "platform/files/work_share.h"

namespace dab::files {

// Makes or empties the file at path and opens it for writing only. The path is resolved to a host
// path, the cases Windows refuses are turned away, and only then does the open touch the disk.
// *out is assigned at the very end, so a failing call leaves the caller's File as it was.
DWORD File::CreateAlways(std::u16string_view path, DWORD attributes, File* out, const File* beside) {
  detail::HostPath resolved;
  // ResolveBeside answers only when beside lies in a confined folder held open and both PC paths
  // agree up to the last backslash, as "C:\in\a.txt" and "C:\in\b.txt" do. When it declines,
  // resolved is still untouched and the full resolution below fills it.
  const bool besideDone = beside != nullptr && beside->place_ &&
                          detail::ResolveBeside(*beside->place_, beside->madeAt_, path, &resolved);
  if (!besideDone) {
    if (DWORD status = detail::ResolvePcPath(path, &resolved)) return status;
  }
  if (!resolved.folderExists) return ERROR_PATH_NOT_FOUND;
  // isLink is set only for a link inside a confined folder. A link elsewhere is followed by the
  // stat and the open below.
  if (resolved.isLink) return ERROR_STOPPED_ON_SYMLINK;
  if (resolved.exists) {
    struct stat st {};
    // When stat fails, as on a dangling link, these checks are passed over and the open decides.
    if (stat(resolved.full.c_str(), &st) == 0) {
      // Windows will not replace a folder or a read-only file.
      if (S_ISDIR(st.st_mode) || detail::IsReadOnly(detail::AttributeTarget{-1, resolved.full.c_str()}, st))
        return ERROR_ACCESS_DENIED;
    }
  }
  // In a confined folder nothing that appeared since the path was resolved is followed: a new
  // file is made with O_EXCL, an existing one opened with O_NOFOLLOW.
  int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | detail::NoFollowFlags(resolved);
  if (resolved.confined && !resolved.exists) flags |= O_EXCL;
  // The stamp must be taken before the open, because making an entry changes the folder's times.
  // An existing file adds no entry and needs none; otherwise the stamp left by resolution is used
  // when valid, which saves another look.
  const detail::FolderStamp before = resolved.exists            ? detail::FolderStamp{}
                                     : resolved.folderStamp.valid ? resolved.folderStamp
                                                                  : detail::StampOf(resolved.folder);
  // In a folder held open, the file is made relative to it (no walk of the whole path).
  const detail::OpenFolder* in = resolved.LeafFolder();
  const int fd = in != nullptr ? openat(in->fd(), resolved.leaf.c_str(), flags, 0666)
                               : open(resolved.full.c_str(), flags, 0666);
  if (fd < 0) return detail::NoFollowError(resolved, errno);
  if (!resolved.exists) {
    detail::NoteAdded(before, detail::StampOfFolder(resolved), resolved.leaf);
    if (resolved.confined) detail::NoteChangedFolder(resolved.folder);
  }

  File file;
  file.fd_ = fd;
  // Copied before resolved is moved into place_ below. Nothing after that move may read resolved,
  // so fresh is worked out from flags instead.
  file.host_ = resolved.full;
  file.madeAt_ = path;
  resolved.exists = true;
  resolved.leafKnown = false;  // looked at again when it is moved
  file.place_ = std::make_shared<const detail::HostPath>(std::move(resolved));
  struct stat st {};
  if (fstat(fd, &st) != 0) return Win32ErrorFromErrno(errno);
  // A file made with O_EXCL is new: it stores no attributes to clear.
  const bool fresh = (flags & O_EXCL) != 0;
  if (DWORD status = detail::ApplyAttributes(detail::AttributeTarget{fd, nullptr}, st, attributes, fresh)) return status;
  *out = std::move(file);
  return ERROR_SUCCESS;
}

// Opens for reading only. place_ and madeAt_ stay unset, so a File from here passed as beside to
// CreateAlways gives no shortcut and the path is resolved in full.
DWORD File::OpenExisting(std::u16string_view path, File* out) {
  detail::HostPath resolved;
  if (DWORD status = detail::ResolvePcPath(path, &resolved)) return status;
  if (!resolved.exists) return resolved.MissingError();
  if (resolved.isLink) return ERROR_STOPPED_ON_SYMLINK;
  File file;
  file.fd_ = open(resolved.full.c_str(), O_RDONLY | O_CLOEXEC | detail::NoFollowFlags(resolved));
  if (file.fd_ < 0) return detail::NoFollowError(resolved, errno);
  file.host_ = resolved.full;
  struct stat st {};
  // Asks the descriptor, not the path, so the folder check applies to what was really opened.
  if (fstat(file.fd_, &st) != 0) return Win32ErrorFromErrno(errno);
  if (S_ISDIR(st.st_mode)) return ERROR_ACCESS_DENIED;  // as CreateFile without backup semantics
  *out = std::move(file);
  return ERROR_SUCCESS;
}

// Gives what a single read returns, which may be less than the buffer holds. Success with zero
// bytes means the end of the file, or an empty buffer.
DWORD File::Read(std::span<std::uint8_t> buffer, std::size_t* bytesRead) {
  *bytesRead = 0;
  if (fd_ < 0) return ERROR_INVALID_HANDLE;
  for (;;) {
    const ssize_t n = read(fd_, buffer.data(), buffer.size());
    if (n >= 0) {
      *bytesRead = static_cast<std::size_t>(n);
      return ERROR_SUCCESS;
    }
    if (errno != EINTR) return Win32ErrorFromErrno(errno);
  }
}

DWORD File::Write(std::span<const std::uint8_t> data) {
  if (fd_ < 0) return ERROR_INVALID_HANDLE;
  while (!data.empty()) {
    const ssize_t n = write(fd_, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return Win32ErrorFromErrno(errno);
    }
    // write may take only part of the data: of 10 bytes with 4 taken, the next round starts at the
    // fifth and offers 6. After an error the earlier parts may already be in the file.
    data = data.subspan(static_cast<std::size_t>(n));
  }
  return ERROR_SUCCESS;
}

DWORD File::Size(std::uint64_t* size) const {
  if (fd_ < 0) return ERROR_INVALID_HANDLE;
  struct stat st {};
  if (fstat(fd_, &st) != 0) return Win32ErrorFromErrno(errno);
  *size = static_cast<std::uint64_t>(st.st_size);
  return ERROR_SUCCESS;
}

DWORD File::GetTimes(FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite) const {
  if (fd_ < 0) return ERROR_INVALID_HANDLE;
  struct stat st {};
  FILETIME birth{};
  // The empty name with AT_EMPTY_PATH makes the look apply to fd_ itself.
  if (!detail::StatWithBirth(fd_, "", AT_EMPTY_PATH, &st, &birth)) return Win32ErrorFromErrno(errno);
  if (creation) *creation = birth;
  if (lastAccess) *lastAccess = time::FromTimespec(st.st_atim);
  if (lastWrite) *lastWrite = time::FromTimespec(st.st_mtim);
  return ERROR_SUCCESS;
}

// A single fstat gives both values, so they belong to the same look at the file. Unlike in
// GetTimes, neither pointer may be null.
DWORD File::SizeAndLastWrite(std::uint64_t* size, FILETIME* lastWrite) const {
  if (fd_ < 0) return ERROR_INVALID_HANDLE;
  struct stat st {};
  if (fstat(fd_, &st) != 0) return Win32ErrorFromErrno(errno);
  *size = static_cast<std::uint64_t>(st.st_size);
  *lastWrite = time::FromTimespec(st.st_mtim);
  return ERROR_SUCCESS;
}

DWORD File::SetTimes(const FILETIME* /*creation: not kept*/, const FILETIME* lastAccess, const FILETIME* lastWrite) {
  if (fd_ < 0) return ERROR_INVALID_HANDLE;
  // futimens expects the access time first and the modification time second.
  const struct timespec times[2] = {detail::HostTimeOrOmit(lastAccess), detail::HostTimeOrOmit(lastWrite)};
  return futimens(fd_, times) == 0 ? ERROR_SUCCESS : Win32ErrorFromErrno(errno);
}

DWORD File::Flush() {
  if (fd_ < 0) return ERROR_INVALID_HANDLE;
  return fsync(fd_) == 0 ? ERROR_SUCCESS : Win32ErrorFromErrno(errno);
}

void File::StartWriteBack() {
  // A length of 0 reaches to the end of the file. This only starts the writing and ignores
  // failures; Flush is still needed to wait for the data and learn of errors.
  if (fd_ >= 0) sync_file_range(fd_, 0, 0, SYNC_FILE_RANGE_WRITE);
}

void FlushFiles(std::span<File* const> files, std::span<DWORD> results) {
  // Each piece writes only its own slot, so results must be at least as long as files.
  detail::ShareWaits(files.size(), [&](std::size_t i) { results[i] = files[i]->Flush(); });
}

DWORD FlushFile(std::u16string_view path) {
  File file;
  if (DWORD status = File::OpenExisting(path, &file)) return status;
  // A descriptor opened for reading is enough: fsync writes out the file's data whichever
  // descriptor wrote it.
  return file.Flush();
}

DWORD File::Close() {
  if (fd_ < 0) return ERROR_SUCCESS;
  // fd_ is cleared before close, so a second Close does nothing and cannot close a number the
  // system has since given to another file.
  const int fd = std::exchange(fd_, -1);
  host_.clear();
  // The descriptor is gone whatever close() answers; its error (a deferred write failure) is
  // still worth reporting.
  return close(fd) == 0 || errno == EINTR ? ERROR_SUCCESS : Win32ErrorFromErrno(errno);
}

}  // namespace dab::files
