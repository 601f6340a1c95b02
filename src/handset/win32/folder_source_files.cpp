// The folder handset's files opened for reading and writing on Windows, never through a
// reparse point.

#include <system_error>

#include "handset/folder_source.h"
#include "handset/win32/handle_source_file.h"

namespace fs = std::filesystem;

namespace dab::handset {

// Resolve runs first, so a problem with the path comes back as its own status before
// OpenHostFileForReading is called. *file is assigned only on success.
HandsetStatus FolderSource::Open(const HandsetPath& path, std::unique_ptr<SourceFile>* file) {
  const HandsetFolder::Resolved resolved = folder_->Resolve(path);
  if (resolved.problem != PathProblem::kNone) return HandsetStatusFromProblem(resolved.problem);
  OwnedHandle handle;
  std::uint64_t size = 0;
  if (const HandsetStatus status = OpenHostFileForReading(resolved.host, &handle, &size); status != kErrNone)
    return status;
  *file = std::make_unique<HandleSourceFile>(std::move(handle), size);
  return kErrNone;
}

namespace {

constexpr std::uint32_t kDiskFull = 112;  // ERROR_DISK_FULL

class HostSink final : public SourceSink {
 public:
  explicit HostSink(OwnedHandle handle) : handle_(std::move(handle)) {}
  HandsetStatus Write(std::span<const std::uint8_t> data) override {
    const std::uint32_t error = win32::Write(handle_.get(), data.data(), data.size());
    if (error == 0) return kErrNone;
    // A full disk keeps a status of its own; any other write error becomes kErrWrite.
    return error == kDiskFull ? kErrDiskFull : kErrWrite;
  }
  HandsetStatus Commit() override {
    // Data that Write handed over may still fail to reach the disk, so Commit succeeds only when
    // both the flush and the close do. After a failed flush the handle stays open until the sink
    // is destroyed.
    if (win32::Flush(handle_.get()) != 0) return kErrWrite;
    return handle_.Close() == 0 ? kErrNone : kErrWrite;
  }

 private:
  OwnedHandle handle_;
};

}  // namespace

HandsetStatus FolderSource::Create(const HandsetPath& path, std::unique_ptr<SourceSink>* sink) {
  fs::path host;
  if (const HandsetStatus status = HostForFile(path, &host); status != kErrNone) return status;
  win32::Handle handle = win32::kNoHandle;
  // Whatever error the system gives becomes kErrAccessDenied, and *sink is left as it was.
  if (win32::OpenFile(host.u16string(), win32::Open::kCreateAlways, 0, /*ownEntry=*/true, &handle) != 0)
    return kErrAccessDenied;
  *sink = std::make_unique<HostSink>(OwnedHandle(handle));
  return kErrNone;
}

}  // namespace dab::handset
