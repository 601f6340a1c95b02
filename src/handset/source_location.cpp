// The handset side of the device link for a handset reached through a handset source (a
// handset linked through ncpd): every operation through the source. A file is written beside
// its target (".dabackup-partial-ncp") and renamed over it once complete, so that a copy that
// fails or is cancelled leaves the target as it was.

#include <mutex>

#include "handset/handset.h"
#include "handset/location.h"
#include "handset/ncp/epoc_errors.h"
#include "platform/files/pc_files.h"

namespace dab::handset {

namespace {

// Passes reads on to an open source file and turns its status into a Win32 error code. How many
// bytes arrived is whatever the source file puts in *got.
class SourceReader final : public FileReader {
 public:
  explicit SourceReader(std::unique_ptr<SourceFile> file) : file_(std::move(file)) {}
  DWORD Read(std::span<std::uint8_t> buffer, std::size_t* got) override {
    return ncp::Win32FromEpoc(file_->Read(buffer, got));
  }

 private:
  std::unique_ptr<SourceFile> file_;
};

// One fixed leaf name, which CreateWrite joins to the target's parent folder. The partial file and
// its target therefore share a folder, and the rename in Commit only changes the name.
constexpr std::u16string_view kPartialName = u".dabackup-partial-ncp";

// Owns the sink opened on the partial file. committed_ stays false until Commit has gone through
// all its steps, and until then the destructor takes the partial file away.
class SourceWriter final : public FileWriter {
 public:
  SourceWriter(HandsetSource& source, HandsetPath target, HandsetPath partial, std::unique_ptr<SourceSink> sink)
      : source_(source), target_(std::move(target)), partial_(std::move(partial)), sink_(std::move(sink)) {}
  ~SourceWriter() override {
    if (committed_) return;
    // The sink is let go first, so that it no longer stands on the partial file when the delete is
    // asked for. The delete's status is dropped, because a destructor has nobody to report it to.
    sink_.reset();
    source_.Delete(partial_);
  }
  DWORD Write(std::span<const std::uint8_t> data) override { return ncp::Win32FromEpoc(sink_->Write(data)); }
  DWORD Commit() override {
    // The sink is completed before the target is touched: when the last of the data cannot be
    // stored, the old target is still in place.
    if (const HandsetStatus status = sink_->Commit(); status != kErrNone) return ncp::Win32FromEpoc(status);
    const HandsetStatus removed = source_.Delete(target_);
    // kErrNotFound passes, since a file copied for the first time has no target to remove.
    if (removed != kErrNone && removed != kErrNotFound) return ncp::Win32FromEpoc(removed);
    if (const HandsetStatus status = source_.Rename(partial_, target_); status != kErrNone)
      return ncp::Win32FromEpoc(status);
    committed_ = true;
    return ERROR_SUCCESS;
  }

 private:
  // A plain reference, not a share in the handset: the source must outlive the writer, whose
  // destructor may still call Delete on it.
  HandsetSource& source_;
  HandsetPath target_;
  HandsetPath partial_;
  std::unique_ptr<SourceSink> sink_;
  bool committed_ = false;
};

// Path text is parsed before the source is asked anything, so a malformed path costs no request
// and gets its own error. Statuses from the source become Win32 codes, where ERROR_SUCCESS is 0;
// that is why a nonzero status can be tested directly in an if.
class SourceLocation final : public Location {
 public:
  explicit SourceLocation(std::shared_ptr<Handset> handset) : handset_(std::move(handset)) {}

  DWORD Stat(std::u16string_view text, EntryInfo* info) override {
    HandsetPath path;
    if (const PathProblem problem = ParseHandsetPath(text, &path); problem != PathProblem::kNone)
      return Win32FromProblem(problem);
    return Win32(handset_->Source().Stat(path, info));
  }

  DWORD Enumerate(std::u16string_view pattern, std::vector<EntryInfo>* entries) override {
    entries->clear();
    // The last backslash parts the folder from the name pattern: "C:\Data\*.txt" lists "C:\Data"
    // and keeps the names that match "*.txt". Wildcards are thus matched here, against the full
    // list of the folder, and not by the source.
    const std::size_t slash = pattern.rfind(u'\\');
    if (slash == std::u16string_view::npos) return ERROR_INVALID_NAME;
    HandsetPath folder;
    if (const PathProblem problem = ParseHandsetPath(pattern.substr(0, slash), &folder); problem != PathProblem::kNone)
      return Win32FromProblem(problem);
    std::vector<EntryInfo> listed;
    if (const DWORD status = Win32(handset_->Source().List(folder, &listed))) return status;
    for (EntryInfo& entry : listed) {
      if (files::MatchesPattern(pattern.substr(slash + 1), entry.name)) entries->push_back(std::move(entry));
    }
    return ERROR_SUCCESS;
  }

  DWORD OpenRead(std::u16string_view text, std::unique_ptr<FileReader>* reader) override {
    HandsetPath path;
    if (const PathProblem problem = ParseHandsetPath(text, &path); problem != PathProblem::kNone)
      return Win32FromProblem(problem);
    std::unique_ptr<SourceFile> file;
    if (const DWORD status = Win32(handset_->Source().Open(path, &file))) return status;
    *reader = std::make_unique<SourceReader>(std::move(file));
    return ERROR_SUCCESS;
  }

  DWORD CreateWrite(std::u16string_view text, std::unique_ptr<FileWriter>* writer) override {
    HandsetPath path;
    if (const PathProblem problem = ParseHandsetPath(text, &path); problem != PathProblem::kNone)
      return Win32FromProblem(problem);
    if (path.IsRoot()) return ERROR_ACCESS_DENIED;
    EntryInfo existing;
    const HandsetStatus found = handset_->Source().Stat(path, &existing);
    // Checked here because the data goes to the partial file, so writing it would not run into a
    // folder or a read-only file that holds the target's name.
    if (found == kErrNone && (existing.IsFolder() || (existing.attributes & kAttributeReadOnly))) return ERROR_ACCESS_DENIED;
    // Not found is the usual case of a new file. After another failure it is unknown what stands
    // at the target, so no partial file is begun.
    if (found != kErrNone && found != kErrNotFound) return Win32(found);
    const HandsetPath partial = path.Parent().Child(kPartialName);
    std::unique_ptr<SourceSink> sink;
    if (const DWORD status = Win32(handset_->Source().Create(partial, &sink))) return status;
    *writer = std::make_unique<SourceWriter>(handset_->Source(), path, partial, std::move(sink));
    return ERROR_SUCCESS;
  }

  DWORD SetLastWrite(std::u16string_view text, FILETIME time) override {
    HandsetPath path;
    if (const PathProblem problem = ParseHandsetPath(text, &path); problem != PathProblem::kNone)
      return Win32FromProblem(problem);
    return Win32(handset_->Source().SetLastWrite(path, time));
  }

  DWORD SetAttributes(std::u16string_view text, DWORD attributes) override {
    HandsetPath path;
    if (const PathProblem problem = ParseHandsetPath(text, &path); problem != PathProblem::kNone)
      return Win32FromProblem(problem);
    // FILE_ATTRIBUTE_NORMAL is the Windows way to say that no attribute is set. It is a bit of its
    // own, so it is turned into 0 instead of being handed on.
    return Win32(handset_->Source().SetAttributes(path, attributes == files::FILE_ATTRIBUTE_NORMAL ? 0 : attributes));
  }

  DWORD DeleteFile(std::u16string_view text) override {
    HandsetPath path;
    if (const PathProblem problem = ParseHandsetPath(text, &path); problem != PathProblem::kNone)
      return Win32FromProblem(problem);
    EntryInfo info;
    // The entry is looked up first because the refusals below depend on its kind and attributes; a
    // missing file ends here with the lookup's own error.
    if (const DWORD status = Win32(handset_->Source().Stat(path, &info))) return status;
    if (path.IsRoot() || info.IsFolder() || (info.attributes & kAttributeReadOnly)) return ERROR_ACCESS_DENIED;
    return Win32(handset_->Source().Delete(path));
  }

  DWORD CreateDirectory(std::u16string_view text) override {
    HandsetPath path;
    if (const PathProblem problem = ParseHandsetPath(text, &path); problem != PathProblem::kNone)
      return Win32FromProblem(problem);
    EntryInfo info;
    const HandsetStatus found = handset_->Source().Stat(path, &info);
    if (found == kErrNone) return ERROR_ALREADY_EXISTS;
    // Only kErrNotFound shows that the name is free; other failures are returned without trying to
    // make the folder.
    if (found != kErrNotFound) return Win32(found);
    // As on Windows, only the last folder is made.
    if (!path.Parent().IsRoot()) {
      EntryInfo parent;
      if (handset_->Source().Stat(path.Parent(), &parent) != kErrNone || !parent.IsFolder()) return ERROR_PATH_NOT_FOUND;
    }
    return Win32(handset_->Source().MakeFolder(path));
  }

  DWORD RemoveDirectory(std::u16string_view text) override {
    HandsetPath path;
    if (const PathProblem problem = ParseHandsetPath(text, &path); problem != PathProblem::kNone)
      return Win32FromProblem(problem);
    if (path.IsRoot()) return ERROR_ACCESS_DENIED;
    const HandsetStatus status = handset_->Source().RemoveFolder(path);
    // The source's kErrInUse is reported as a folder that still has entries, the error a Windows
    // caller expects from removing one.
    return status == kErrInUse ? ERROR_DIR_NOT_EMPTY : Win32(status);
  }

 private:
  static DWORD Win32(HandsetStatus status) { return ncp::Win32FromEpoc(status); }

  std::shared_ptr<Handset> handset_;
};

}  // namespace

std::unique_ptr<Location> MakeSourceLocation(std::shared_ptr<Handset> handset) {
  return std::make_unique<SourceLocation>(std::move(handset));
}

}  // namespace dab::handset
