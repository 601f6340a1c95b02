// The handset side of the device link for a handset reached through a handset source (a
// handset linked through ncpd): looking at entries, reading files, and setting attributes and
// times. Writing files, deleting and making or removing folders on such a handset are not
// offered (ERROR_NOT_SUPPORTED).

#include <mutex>

#include "handset/handset.h"
#include "handset/location.h"
#include "handset/ncp/epoc_errors.h"
#include "platform/files/pc_files.h"

namespace dab::handset {

namespace {

class SourceReader final : public FileReader {
 public:
  explicit SourceReader(std::unique_ptr<SourceFile> file) : file_(std::move(file)) {}
  DWORD Read(std::span<std::uint8_t> buffer, std::size_t* got) override {
    return ncp::Win32FromEpoc(file_->Read(buffer, got));
  }

 private:
  std::unique_ptr<SourceFile> file_;
};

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

  DWORD CreateWrite(std::u16string_view, std::unique_ptr<FileWriter>*) override { return ERROR_NOT_SUPPORTED; }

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
    return Win32(handset_->Source().SetAttributes(path, attributes == files::FILE_ATTRIBUTE_NORMAL ? 0 : attributes));
  }

  DWORD DeleteFile(std::u16string_view) override { return ERROR_NOT_SUPPORTED; }
  DWORD CreateDirectory(std::u16string_view) override { return ERROR_NOT_SUPPORTED; }
  DWORD RemoveDirectory(std::u16string_view) override { return ERROR_NOT_SUPPORTED; }

 private:
  static DWORD Win32(HandsetStatus status) { return ncp::Win32FromEpoc(status); }

  std::shared_ptr<Handset> handset_;
};

}  // namespace

std::unique_ptr<Location> MakeSourceLocation(std::shared_ptr<Handset> handset) {
  return std::make_unique<SourceLocation>(std::move(handset));
}

}  // namespace dab::handset
