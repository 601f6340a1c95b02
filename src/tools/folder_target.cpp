// Restoring into a folder of this computer.

#include <filesystem>

#include "platform/base/text.h"
#include "tools/restore_target.h"

namespace dab::tools {
namespace {

class FolderTarget final : public RestoreTarget {
 public:
  explicit FolderTarget(std::u16string folder) : folder_(std::move(folder)) {
    while (folder_.size() > 3 && folder_.back() == u'\\') folder_.pop_back();
  }

  std::u16string TargetOf(std::u16string_view handsetPath) const override {
    // "C:\Documents\a.txt" becomes <folder>\C\Documents\a.txt.
    std::u16string target = folder_;
    if (target.empty() || target.back() != u'\\') target += u'\\';
    target += handsetPath.substr(0, 1);
    if (handsetPath.size() > 3) target += u'\\' + std::u16string(handsetPath.substr(3));
    return target;
  }

  std::string Shown(std::u16string_view target) const override {
    std::filesystem::path host;
    if (files::MapToHost(target, &host) == ERROR_SUCCESS) return host.string();
    return text::ToUtf8Lossy(target);
  }

  DWORD Look(const std::u16string& target, Existing* existing) override {
    *existing = {};
    files::FindData info;
    const DWORD status = files::GetFileInfo(target, &info);
    // A target that is not there is a successful look, with exists left false.
    if (status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND) return ERROR_SUCCESS;
    if (status != ERROR_SUCCESS) return status;
    existing->exists = true;
    existing->folder = (info.attributes & files::FILE_ATTRIBUTE_DIRECTORY) != 0;
    existing->lastWrite = info.lastWriteTime;
    existing->attributes = info.attributes;
    return ERROR_SUCCESS;
  }

  // Makes every missing folder of the path, the restore folder itself too.
  DWORD MakeFolders(const std::u16string& folder) override {
    for (std::size_t at = 3; at <= folder.size(); ++at) {
      at = folder.find(u'\\', at);
      if (at == std::u16string::npos) at = folder.size();
      const DWORD status = files::CreateDirectory(folder.substr(0, at));
      if (status != ERROR_SUCCESS && status != ERROR_ALREADY_EXISTS) return status;
    }
    return ERROR_SUCCESS;
  }

  DWORD WriteFile(const std::u16string& copyPath, const std::u16string& target, DWORD /*attributes*/) override {
    // The platform copy brings the contents, the times and the attributes (those of the copy,
    // which `attributes` are), and replaces the target only once the copy is whole. A read-only
    // file there is made writable first, once the copy has been refused for it.
    DWORD status = files::CopyFile(copyPath, target, false);
    if (status == ERROR_ACCESS_DENIED) {
      DWORD current = 0;
      if (files::GetFileAttributes(target, &current) == ERROR_SUCCESS && (current & files::FILE_ATTRIBUTE_READONLY) &&
          !(current & files::FILE_ATTRIBUTE_DIRECTORY)) {
        files::SetFileAttributes(target, current & ~files::FILE_ATTRIBUTE_READONLY);
        status = files::CopyFile(copyPath, target, false);
      }
    }
    return status;
  }

  bool TakesSeveralAtOnce() const override { return true; }

 private:
  std::u16string folder_;
};

}  // namespace

std::unique_ptr<RestoreTarget> MakeFolderTarget(std::u16string folder) {
  return std::make_unique<FolderTarget>(std::move(folder));
}

}  // namespace dab::tools
