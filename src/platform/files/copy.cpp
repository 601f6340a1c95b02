// CopyFile: the copy is written to a temporary file beside the target, given the source's
// permissions, attributes and times, and renamed over the target, so a failure part-way leaves
// the target as it was.

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>

#include "platform/base/crash_point.h"
#include "platform/files/attributes.h"
#include "platform/files/changed_folders.h"
#include "platform/files/host_path.h"
#include "platform/files/name_index.h"

namespace dab::files {
namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

// The temporary file: removed again unless it was renamed into place.
class TemporaryFile {
 public:
  explicit TemporaryFile(const std::filesystem::path& folder)
      // A ':' can never be in a handset's name, so a leftover of a crash is never taken for a
      // backed-up file by a scan.
      : path_((folder / "~dabackup:copy-XXXXXX").string()) {
    fd_ = mkostemp(path_.data(), O_CLOEXEC);
    created_ = fd_ >= 0;
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    if (fd_ >= 0) close(fd_);
    if (created_ && !kept_) unlink(path_.c_str());
  }
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }
  bool ok() const { return fd_ >= 0; }
  void Kept() { kept_ = true; }

 private:
  std::string path_;
  int fd_ = -1;
  bool created_ = false;
  bool kept_ = false;
};

// A reflink where the file system can, else copy_file_range (which may share blocks itself),
// else plain reads and writes.
DWORD CopyContents(int from, int to, std::uint64_t size) {
  if (ioctl(to, FICLONE, from) == 0) return ERROR_SUCCESS;
  std::uint64_t copied = 0;
  bool rangeCopy = true;
  while (rangeCopy && copied < size) {
    const ssize_t n = copy_file_range(from, nullptr, to, nullptr, size - copied, 0);
    if (n > 0) {
      copied += static_cast<std::uint64_t>(n);
    } else if (n == 0) {
      break;  // the source became shorter
    } else if (errno == EINTR) {
      continue;
    } else if (copied == 0 && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL)) {
      rangeCopy = false;
    } else {
      return Win32ErrorFromErrno(errno);
    }
  }
  if (rangeCopy) return ERROR_SUCCESS;

  std::array<char, 1 << 16> buffer{};
  for (;;) {
    const ssize_t n = read(from, buffer.data(), buffer.size());
    if (n == 0) return ERROR_SUCCESS;
    if (n < 0) {
      if (errno == EINTR) continue;
      return Win32ErrorFromErrno(errno);
    }
    for (ssize_t written = 0; written < n;) {
      const ssize_t w = write(to, buffer.data() + written, static_cast<std::size_t>(n - written));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return Win32ErrorFromErrno(errno);
      written += w;
    }
  }
}

// Permissions, DOSATTRIB and times of the source, given to the copy.
DWORD CarryOver(int from, const struct stat& st, int to) {
  detail::WriteDosAttrib(detail::AttributeTarget{to, nullptr}, detail::ReadDosAttrib(detail::AttributeTarget{from, nullptr}));
  if (fchmod(to, st.st_mode & 07777) != 0) return Win32ErrorFromErrno(errno);
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (futimens(to, times) != 0) return Win32ErrorFromErrno(errno);
  return ERROR_SUCCESS;
}

// Moves the finished copy into place; with failIfExists an existing target stays.
DWORD PutInPlace(const std::string& temporary, const std::filesystem::path& target, bool failIfExists) {
  if (!failIfExists) {
    return rename(temporary.c_str(), target.c_str()) == 0 ? ERROR_SUCCESS : Win32ErrorFromErrno(errno);
  }
  if (renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return ERROR_SUCCESS;
  if (errno != EINVAL && errno != ENOSYS) return Win32ErrorFromErrno(errno);
  // A file system without RENAME_NOREPLACE: link() refuses an existing name too.
  if (link(temporary.c_str(), target.c_str()) != 0) return Win32ErrorFromErrno(errno);
  unlink(temporary.c_str());
  return ERROR_SUCCESS;
}

}  // namespace

DWORD CopyFile(std::u16string_view source, std::u16string_view target, bool failIfExists, bool synced) {
  detail::HostPath from, to;
  if (DWORD status = detail::ResolvePcPath(source, &from)) return status;
  if (DWORD status = detail::ResolvePcPath(target, &to)) return status;
  if (!from.exists) return from.MissingError();
  if (!to.folderExists) return ERROR_PATH_NOT_FOUND;
  if (from.isLink || to.isLink) return ERROR_STOPPED_ON_SYMLINK;

  Descriptor in(open(from.full.c_str(), O_RDONLY | O_CLOEXEC | detail::NoFollowFlags(from)));
  if (in.get() < 0) return detail::NoFollowError(from, errno);
  struct stat fromSt {};
  if (fstat(in.get(), &fromSt) != 0) return Win32ErrorFromErrno(errno);
  if (S_ISDIR(fromSt.st_mode)) return ERROR_ACCESS_DENIED;

  if (to.exists) {
    if (failIfExists) return ERROR_FILE_EXISTS;
    struct stat toSt {};
    if (stat(to.full.c_str(), &toSt) == 0) {
      if (S_ISDIR(toSt.st_mode) || to.isRoot) return ERROR_ACCESS_DENIED;
      if (toSt.st_dev == fromSt.st_dev && toSt.st_ino == fromSt.st_ino) return ERROR_SHARING_VIOLATION;
      if (detail::IsReadOnly(detail::AttributeTarget{-1, to.full.c_str()}, toSt)) return ERROR_ACCESS_DENIED;
    }
  }

  const detail::FolderStamp before = detail::StampOf(to.folder);
  TemporaryFile copy(to.folder);
  if (!copy.ok()) return Win32ErrorFromErrno(errno, to.Context());
  if (DWORD status = CopyContents(in.get(), copy.fd(), static_cast<std::uint64_t>(fromSt.st_size))) return status;
  if (DWORD status = CarryOver(in.get(), fromSt, copy.fd())) return status;
  if (synced && fsync(copy.fd()) != 0) return Win32ErrorFromErrno(errno);
  crash::Point("copy.written");  // the copy is complete beside its target, not yet in place
  if (DWORD status = PutInPlace(copy.path(), to.full, failIfExists)) return status;
  copy.Kept();
  if (!to.exists) detail::NoteAdded(to.folder, before, to.leaf);
  if (to.confined) detail::NoteChangedFolder(to.folder);
  return ERROR_SUCCESS;
}

}  // namespace dab::files
