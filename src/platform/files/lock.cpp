// FileLock: flock on an open file description, the holder's process id in the file.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>

#include "platform/files/host_path.h"
#include "platform/files/pc_files.h"

namespace dab::files {
namespace {

// The process that holds a flock on the file of `fd`, as the kernel lists it in /proc/locks:
// "1: FLOCK  ADVISORY  WRITE 4242 08:02:1311 0 EOF" (device major and minor in hexadecimal).
DWORD HolderFromKernel(const struct stat& st) {
  std::ifstream locks("/proc/locks");
  char wanted[64];
  std::snprintf(wanted, sizeof wanted, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream fields(line);
    std::string number, kind, mode, access, pid, file;
    fields >> number >> kind;
    if (kind == "->") continue;  // one that waits for the lock
    fields >> mode >> access >> pid >> file;
    if (kind == "FLOCK" && access == "WRITE" && file == wanted) return static_cast<DWORD>(std::strtoul(pid.c_str(), nullptr, 10));
  }
  return 0;
}

// The process id the holder wrote into the file.
DWORD HolderFromFile(int fd) {
  char text[32] = {};
  const ssize_t n = pread(fd, text, sizeof text - 1, 0);
  if (n <= 0) return 0;
  return static_cast<DWORD>(std::strtoul(text, nullptr, 10));
}

DWORD Holder(int fd) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return 0;
  if (DWORD pid = HolderFromKernel(st)) return pid;
  return HolderFromFile(fd);
}

void WriteOwnId(int fd) {
  const std::string text = std::to_string(getpid()) + "\n";
  if (ftruncate(fd, 0) == 0) (void)!pwrite(fd, text.data(), text.size(), 0);
}

}  // namespace

void FileLock::Release() {
  if (fd_ < 0) return;
  // The id goes first, so that no one reads it once the lock is gone.
  (void)!ftruncate(fd_, 0);
  close(std::exchange(fd_, -1));
}

DWORD FileLock::Acquire(std::u16string_view path, FileLock* out, DWORD* holder) {
  if (holder) *holder = 0;
  detail::HostPath resolved;
  if (DWORD status = detail::ResolvePcPath(path, &resolved)) return status;
  if (!resolved.folderExists) return ERROR_PATH_NOT_FOUND;
  if (resolved.isLink) return ERROR_STOPPED_ON_SYMLINK;
  // A file replaced between its opening and its locking (by one that thought it stale) is not the
  // one the others lock: then it is opened again.
  for (int attempt = 0; attempt < 8; ++attempt) {
    const int fd = open(resolved.full.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) return errno == ELOOP ? ERROR_STOPPED_ON_SYMLINK : Win32ErrorFromErrno(errno, resolved.Context());
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      if (error == EWOULDBLOCK && holder) *holder = Holder(fd);
      close(fd);
      return error == EWOULDBLOCK ? ERROR_LOCK_VIOLATION : Win32ErrorFromErrno(error);
    }
    struct stat locked {}, named {};
    if (fstat(fd, &locked) == 0 && lstat(resolved.full.c_str(), &named) == 0 && locked.st_dev == named.st_dev &&
        locked.st_ino == named.st_ino) {
      WriteOwnId(fd);
      out->Release();
      out->fd_ = fd;
      return ERROR_SUCCESS;
    }
    close(fd);
  }
  return ERROR_LOCK_VIOLATION;
}

}  // namespace dab::files
