// The handset side of the device link: handset paths into the handset folder.

#include <atomic>
#include <fstream>
#include <system_error>

#include "handset/handset.h"
#include "handset/host_time.h"
#include "handset/location.h"
#include "platform/files/pc_files.h"

namespace fs = std::filesystem;

namespace dab::handset {

namespace {

constexpr DWORD kErrorReadFault = 30;

// Folder operations pass their own kind, so the mapping can tell their errno values from those of
// file operations.
DWORD FromErrorCode(const std::error_code& ec, files::FileOp op = files::FileOp::kFile) {
  return files::Win32ErrorFromErrno(ec.value(), files::ErrnoContext{op, false});
}

class HostReader final : public FileReader {
 public:
  explicit HostReader(const fs::path& host) : in_(host, std::ios::binary) {}
  bool IsOpen() const { return in_.is_open(); }
  // Reaching the end is no error: it sets the stream's eof and fail bits but not bad. A 10-byte
  // file read through an 8-byte buffer gives 8, then 2, then 0 bytes, each with ERROR_SUCCESS, so
  // callers see the end as *got being 0.
  DWORD Read(std::span<std::uint8_t> buffer, std::size_t* got) override {
    in_.read(reinterpret_cast<char*>(buffer.data()), static_cast<std::streamsize>(buffer.size()));
    *got = static_cast<std::size_t>(in_.gcount());
    if (in_.bad()) return kErrorReadFault;
    return ERROR_SUCCESS;
  }

 private:
  std::ifstream in_;
};

// Writes a hidden sibling (".dabackup-partial-N") and renames it over the target.
class HostWriter final : public FileWriter {
 public:
  HostWriter(fs::path target, fs::path partial)
      : target_(std::move(target)), partial_(std::move(partial)), out_(partial_, std::ios::binary | std::ios::trunc) {}
  // A writer dropped without a successful Commit removes its partial file, and the target keeps
  // its old content. Errors are ignored because a destructor has no way to report them.
  ~HostWriter() override {
    if (committed_) return;
    out_.close();
    std::error_code ignored;
    fs::remove(partial_, ignored);
  }
  bool IsOpen() const { return out_.is_open(); }
  DWORD Write(std::span<const std::uint8_t> data) override {
    out_.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return out_ ? ERROR_SUCCESS : ERROR_WRITE_FAULT;
  }
  DWORD Commit() override {
    out_.close();
    // Closing flushes what is still buffered, so a full disk may show only here. An earlier failed
    // Write also leaves the stream failed. Checking before the rename keeps incomplete data from
    // replacing the target.
    if (out_.fail()) return ERROR_WRITE_FAULT;
    std::error_code ec;
    fs::rename(partial_, target_, ec);
    if (ec) return FromErrorCode(ec);
    committed_ = true;
    return ERROR_SUCCESS;
  }

 private:
  fs::path target_;
  fs::path partial_;
  std::ofstream out_;
  bool committed_ = false;
};

class DeviceLocation final : public Location {
 public:
  explicit DeviceLocation(std::shared_ptr<Handset> handset) : handset_(std::move(handset)) {}

  DWORD Stat(std::u16string_view text, EntryInfo* info) override {
    std::lock_guard lock(handset_->Mutex());
    Target target = Locate(text);
    if (target.problem != PathProblem::kNone) return Win32FromProblem(target.problem);
    *info = handset_->Folder().Describe(target.path, target.host);
    return ERROR_SUCCESS;
  }

  DWORD Enumerate(std::u16string_view pattern, std::vector<EntryInfo>* entries) override {
    entries->clear();
    const std::size_t slash = pattern.rfind(u'\\');
    if (slash == std::u16string_view::npos) return ERROR_INVALID_NAME;
    const std::u16string_view names = pattern.substr(slash + 1);
    std::lock_guard lock(handset_->Mutex());
    Target folder = Locate(pattern.substr(0, slash));
    if (folder.problem == PathProblem::kFileNotFound) return ERROR_PATH_NOT_FOUND;
    if (folder.problem != PathProblem::kNone) return Win32FromProblem(folder.problem);
    std::error_code ec;
    if (!fs::is_directory(HostEntryStatus(folder.host, ec))) return ERROR_PATH_NOT_FOUND;
    for (const HostChild& child : handset_->Folder().Children(folder.host)) {
      if (files::MatchesPattern(names, child.name))
        entries->push_back(handset_->Folder().Describe(folder.path.Child(child.name), child.host));
    }
    return ERROR_SUCCESS;
  }

  DWORD OpenRead(std::u16string_view text, std::unique_ptr<FileReader>* reader) override {
    std::lock_guard lock(handset_->Mutex());
    Target target = Locate(text);
    if (target.problem != PathProblem::kNone) return Win32FromProblem(target.problem);
    std::error_code ec;
    if (!fs::is_regular_file(HostEntryStatus(target.host, ec))) return ERROR_ACCESS_DENIED;
    auto opened = std::make_unique<HostReader>(target.host);
    if (!opened->IsOpen()) return ERROR_ACCESS_DENIED;
    *reader = std::move(opened);
    return ERROR_SUCCESS;
  }

  DWORD CreateWrite(std::u16string_view text, std::unique_ptr<FileWriter>* writer) override {
    std::lock_guard lock(handset_->Mutex());
    Target target = Locate(text);
    // Two cases go on: an existing file that may be replaced, and a name not there yet. The second
    // relies on Locate filling in the host path along with kFileNotFound.
    if (target.problem == PathProblem::kNone) {
      if (target.path.IsRoot() || IsReadOnlyOrFolder(target)) return ERROR_ACCESS_DENIED;
    } else if (target.problem != PathProblem::kFileNotFound) {
      return Win32FromProblem(target.problem);
    }
    // The counter is shared by all device locations in the process, so writers open at the same
    // time get different names. The partial file sits in the target's own folder, which keeps the
    // rename within one file system.
    static std::atomic<unsigned> counter{0};
    const fs::path partial = target.host.parent_path() / (".dabackup-partial-" + std::to_string(++counter));
    auto opened = std::make_unique<HostWriter>(target.host, partial);
    if (!opened->IsOpen()) return ERROR_ACCESS_DENIED;
    *writer = std::move(opened);
    return ERROR_SUCCESS;
  }

  DWORD SetLastWrite(std::u16string_view text, FILETIME time) override {
    std::lock_guard lock(handset_->Mutex());
    Target target = Locate(text);
    if (target.problem != PathProblem::kNone) return Win32FromProblem(target.problem);
    std::error_code ec;
    fs::last_write_time(target.host, FromFileTime(time), ec);
    return ec ? FromErrorCode(ec) : ERROR_SUCCESS;
  }

  DWORD SetAttributes(std::u16string_view text, DWORD attributes) override {
    std::lock_guard lock(handset_->Mutex());
    Target target = Locate(text);
    if (target.problem != PathProblem::kNone) return Win32FromProblem(target.problem);
    // FILE_ATTRIBUTE_NORMAL stands for no attributes and is stored as 0. Any other value is stored
    // as given, under the handset path.
    handset_->Folder().SetAttributes(target.path, attributes == files::FILE_ATTRIBUTE_NORMAL ? 0 : attributes);
    return ERROR_SUCCESS;
  }

  DWORD DeleteFile(std::u16string_view text) override {
    std::lock_guard lock(handset_->Mutex());
    Target target = Locate(text);
    if (target.problem != PathProblem::kNone) return Win32FromProblem(target.problem);
    if (target.path.IsRoot() || IsReadOnlyOrFolder(target)) return ERROR_ACCESS_DENIED;
    std::error_code ec;
    fs::remove(target.host, ec);
    if (ec) return FromErrorCode(ec);
    // Attributes are kept by path, so they are dropped once the file is gone; otherwise a later
    // file of the same name could inherit them.
    handset_->Folder().ForgetAttributes(target.path);
    return ERROR_SUCCESS;
  }

  DWORD CreateDirectory(std::u16string_view text) override {
    std::lock_guard lock(handset_->Mutex());
    Target target = Locate(text);
    // The usual test is reversed here: a name that resolves is the error, whether it is a file or
    // a folder, and kFileNotFound is the case that goes on.
    if (target.problem == PathProblem::kNone) return ERROR_ALREADY_EXISTS;
    if (target.problem != PathProblem::kFileNotFound) return Win32FromProblem(target.problem);
    std::error_code ec;
    fs::create_directory(target.host, ec);
    return ec ? FromErrorCode(ec, files::FileOp::kCreateFolder) : ERROR_SUCCESS;
  }

  DWORD RemoveDirectory(std::u16string_view text) override {
    std::lock_guard lock(handset_->Mutex());
    Target target = Locate(text);
    if (target.problem != PathProblem::kNone) return Win32FromProblem(target.problem);
    if (target.path.IsRoot()) return ERROR_ACCESS_DENIED;
    std::error_code ec;
    if (!fs::is_directory(HostEntryStatus(target.host, ec))) return files::ERROR_DIRECTORY;
    if (!handset_->Folder().Children(target.host).empty()) return ERROR_DIR_NOT_EMPTY;
    // What the handset does not show (placeholders) goes with the folder; anything else stays.
    for (fs::directory_iterator it(target.host, ec), end; !ec && it != end; it.increment(ec)) {
      if (it->is_regular_file() && !it->is_symlink()) fs::remove(it->path(), ec);
    }
    fs::remove(target.host, ec);
    if (ec) return FromErrorCode(ec, files::FileOp::kRemoveFolder);
    handset_->Folder().ForgetAttributes(target.path);
    return ERROR_SUCCESS;
  }

 private:
  struct Target {
    PathProblem problem = PathProblem::kNone;
    HandsetPath path;
    fs::path host;
  };

  // The caller must hold the handset's mutex. A path that does not parse returns at once with an
  // empty host. After that, Resolve's host is passed on even when there is a problem, because
  // CreateWrite and CreateDirectory need the host path of a name that does not exist yet.
  Target Locate(std::u16string_view text) const {
    Target target;
    target.problem = ParseHandsetPath(text, &target.path);
    if (target.problem != PathProblem::kNone) return target;
    HandsetFolder::Resolved resolved = handset_->Folder().Resolve(target.path);
    target.problem = resolved.problem;
    target.host = std::move(resolved.host);
    return target;
  }

  // Meant for a target that Locate found without a problem, since its host path is what gets
  // described.
  bool IsReadOnlyOrFolder(const Target& target) const {
    const EntryInfo info = handset_->Folder().Describe(target.path, target.host);
    return info.IsFolder() || (info.attributes & kAttributeReadOnly) != 0;
  }

  std::shared_ptr<Handset> handset_;
};

}  // namespace

std::unique_ptr<Location> MakeDeviceLocation(std::shared_ptr<Handset> handset) {
  if (!handset->IsFolderHandset()) return MakeSourceLocation(std::move(handset));
  return std::make_unique<DeviceLocation>(std::move(handset));
}

}  // namespace dab::handset
