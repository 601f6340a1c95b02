// The folder handset's files opened for reading and writing on a POSIX system, never through a
// link.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "handset/folder_source.h"
#include "handset/host_source_file.h"

namespace fs = std::filesystem;

namespace dab::handset {

HandsetStatus FolderSource::Open(const HandsetPath& path, std::unique_ptr<SourceFile>* file) {
  const HandsetFolder::Resolved resolved = folder_->Resolve(path);
  if (resolved.problem != PathProblem::kNone) return HandsetStatusFromProblem(resolved.problem);
  // Never through a link; a folder or special file is not a file to read.
  HostFd fd(::open(resolved.host.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat st {};
  // The checks use the open descriptor rather than the path, so they describe the very file that
  // will be read. Opening with O_NONBLOCK keeps a named pipe from holding up the call until it is
  // refused here.
  if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return kErrAccessDenied;
  *file = std::make_unique<HostSourceFile>(std::move(fd), static_cast<std::uint64_t>(st.st_size));
  return kErrNone;
}

namespace {

class HostSink final : public SourceSink {
 public:
  explicit HostSink(HostFd fd) : fd_(std::move(fd)) {}
  HandsetStatus Write(std::span<const std::uint8_t> data) override {
    std::size_t done = 0;
    // A write may take fewer bytes than offered: if 40000 of 65536 go out, the next round starts
    // at offset 40000 with 25536 left.
    while (done < data.size()) {
      const ssize_t n = ::write(fd_.get(), data.data() + done, data.size() - done);
      // A signal arrived before anything was written, so the same bytes are tried again.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return errno == ENOSPC ? kErrDiskFull : kErrWrite;
      done += static_cast<std::size_t>(n);
    }
    return kErrNone;
  }
  HandsetStatus Commit() override {
    const int fd = fd_.get();
    // The data is forced to disk before success is told, so a caller may rename the file
    // afterwards. Giving up the descriptor then makes Commit the last call on this sink.
    if (::fsync(fd) != 0) return kErrWrite;
    fd_ = HostFd();
    return kErrNone;
  }

 private:
  HostFd fd_;
};

}  // namespace

HandsetStatus FolderSource::Create(const HandsetPath& path, std::unique_ptr<SourceSink>* sink) {
  fs::path host;
  if (const HandsetStatus status = HostForFile(path, &host); status != kErrNone) return status;
  // O_TRUNC empties an existing file at once, before the first Write. O_NOFOLLOW refuses a link
  // that appears after HostForFile has looked.
  HostFd fd(::open(host.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!fd) return kErrAccessDenied;
  *sink = std::make_unique<HostSink>(std::move(fd));
  return kErrNone;
}

}  // namespace dab::handset
