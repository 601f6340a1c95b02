// The PC side of the device link: Windows paths through the platform file layer.

#include <atomic>

#include "handset/location.h"
#include "platform/base/text.h"
#include "platform/files/pc_files.h"

namespace dab::handset {

namespace {

// Listings and Stat both pass through here, so a folder's size is 0 in either. The parameter is
// taken by value so that List can move its items in while Stat copies.
EntryInfo FromFindData(files::FindData found) {
  EntryInfo info;
  info.name = std::move(found.name);
  info.attributes = found.attributes;
  info.size = (found.attributes & kAttributeFolder) ? 0 : found.size;
  info.lastWrite = found.lastWriteTime;
  return info;
}

class PcReader final : public FileReader {
 public:
  explicit PcReader(files::File file) : file_(std::move(file)) {}
  DWORD Read(std::span<std::uint8_t> buffer, std::size_t* got) override { return file_.Read(buffer, got); }

 private:
  files::File file_;
};

// Writes to a partial file beside the target and puts it in place only in Commit, so until then
// the target is left alone. A writer destroyed without a successful Commit deletes its partial
// file.
class PcWriter final : public FileWriter {
 public:
  PcWriter(std::u16string target, std::u16string partial, files::File file)
      : target_(std::move(target)), partial_(std::move(partial)), file_(std::move(file)) {}
  ~PcWriter() override {
    if (committed_) return;
    // Closed before the delete, because Windows normally refuses to delete a file that is still
    // open.
    file_.Close();
    files::DeleteFile(partial_);
  }
  DWORD Write(std::span<const std::uint8_t> data) override { return file_.Write(data); }
  DWORD Commit() override {
    // The close comes before the move so that a failure in it leaves the target as it was.
    // committed_ is set last: after a failed close or move the destructor still removes the
    // partial file.
    if (DWORD status = file_.Close()) return status;
    if (DWORD status = files::MoveFileReplace(partial_, target_)) return status;
    committed_ = true;
    return ERROR_SUCCESS;
  }

 private:
  std::u16string target_;
  std::u16string partial_;
  files::File file_;
  bool committed_ = false;
};

class PcLocation final : public Location {
  using Find = DWORD (*)(std::u16string_view, std::vector<files::FindData>*);

  // The function pointer lets both enumerations share this code. The list is cleared first, so on
  // an error it comes back empty and not with old entries.
  static DWORD List(Find find, std::u16string_view pattern, std::vector<EntryInfo>* entries) {
    entries->clear();
    std::vector<files::FindData> found;
    const DWORD status = find(pattern, &found);
    if (status == ERROR_FILE_NOT_FOUND) return ERROR_SUCCESS;  // the folder is there, nothing matches
    if (status != ERROR_SUCCESS) return status;
    entries->reserve(found.size());
    for (files::FindData& item : found) entries->push_back(FromFindData(std::move(item)));
    return ERROR_SUCCESS;
  }

 public:
  bool IsPcFiles() const override { return true; }
  DWORD Stat(std::u16string_view path, EntryInfo* info) override {
    files::FindData found;
    // This form relies on ERROR_SUCCESS being zero: any other code is returned at once and *info
    // stays untouched.
    if (DWORD status = files::GetFileInfo(path, &found)) return status;
    *info = FromFindData(found);
    return ERROR_SUCCESS;
  }

  DWORD Enumerate(std::u16string_view pattern, std::vector<EntryInfo>* entries) override {
    return List(files::FindFiles, pattern, entries);
  }
  DWORD EnumerateKinds(std::u16string_view pattern, std::vector<EntryInfo>* entries) override {
    return List(files::FindEntryKinds, pattern, entries);
  }

  DWORD OpenRead(std::u16string_view path, std::unique_ptr<FileReader>* reader) override {
    files::File file;
    if (DWORD status = files::File::OpenExisting(path, &file)) return status;
    *reader = std::make_unique<PcReader>(std::move(file));
    return ERROR_SUCCESS;
  }

  DWORD CreateWrite(std::u16string_view path, std::unique_ptr<FileWriter>* writer) override {
    files::FindData existing;
    const DWORD found = files::GetFileInfo(path, &existing);
    // Tested now because the target isn't touched until Commit; otherwise a folder or a read-only
    // file in the way would come to light only after all the data was written.
    if (found == ERROR_SUCCESS && (existing.attributes & (kAttributeFolder | kAttributeReadOnly)))
      return ERROR_ACCESS_DENIED;
    // A missing target is the normal case for a new file; any other error ends the call before a
    // partial file is created.
    if (found != ERROR_SUCCESS && found != ERROR_FILE_NOT_FOUND) return found;
    // The partial file goes into the target's own folder, so Commit's move stays on one volume. A
    // path without a backslash names no folder to put it in.
    const std::size_t slash = path.rfind(u'\\');
    if (slash == std::u16string_view::npos) return ERROR_INVALID_NAME;
    // Shared by all writers of the process and atomic, so two writers open in one folder, even
    // from different threads, get different partial files.
    static std::atomic<unsigned> counter{0};
    // A ':' can never be in a handset's name, so a leftover of a crash is never taken for a
    // backed-up file.
    const std::u16string partial = std::u16string(path.substr(0, slash + 1)) + u"~dabackup:partial-" +
                                   text::FormatUnsigned(++counter);
    files::File file;
    if (DWORD status = files::File::CreateAlways(partial, files::FILE_ATTRIBUTE_NORMAL, &file)) return status;
    *writer = std::make_unique<PcWriter>(std::u16string(path), partial, std::move(file));
    return ERROR_SUCCESS;
  }

  DWORD SetLastWrite(std::u16string_view path, FILETIME time) override {
    return files::SetFileTimes(path, nullptr, nullptr, &time);
  }
  DWORD SetAttributes(std::u16string_view path, DWORD attributes) override {
    return files::SetFileAttributes(path, attributes);
  }
  DWORD DeleteFile(std::u16string_view path) override { return files::DeleteFile(path); }
  DWORD CreateDirectory(std::u16string_view path) override { return files::CreateDirectory(path); }
  DWORD RemoveDirectory(std::u16string_view path) override { return files::RemoveDirectory(path); }
};

}  // namespace

std::unique_ptr<Location> MakePcLocation() { return std::make_unique<PcLocation>(); }

}  // namespace dab::handset
