// Restoring to the handset through the device link.

#include <algorithm>
#include <cstring>

#include "platform/base/text.h"
#include "tools/restore_target.h"

namespace dab::tools {
namespace {

// Nothing when the path does not fit a LocatedPath: a shortened path names another file.
bool Locate(WORD location, std::u16string_view path, LocatedPath* located) {
  // A path as long as the array is refused too, so that at least one zero is left to end it.
  if (path.size() >= std::size(located->path)) return false;
  *located = LocatedPath{};
  located->location = location;
  std::copy(path.begin(), path.end(), located->path);
  return true;
}

bool IsNotFound(LONG status) { return status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND; }

class HandsetTarget final : public RestoreTarget {
 public:
  explicit HandsetTarget(ComPtr<IDeviceLink> link) : link_(std::move(link)) {}

  // The handset path as the handset spells it. The catalogue keeps a TAB of a handset name as a
  // space (as the copy's name has it), so a name holding a space is looked for in its folder.
  std::u16string TargetOf(std::u16string_view handsetPath) const override {
    if (handsetPath.size() <= 3) return std::u16string(handsetPath);
    std::u16string path(handsetPath.substr(0, 2));  // "C:"
    std::size_t start = 3;
    for (;;) {
      const std::size_t end = handsetPath.find(u'\\', start);
      const std::u16string_view name = handsetPath.substr(start, end == std::u16string_view::npos ? end : end - start);
      path += u'\\';
      path += name.find(u' ') == std::u16string_view::npos ? std::u16string(name) : SpelledInFolder(path, name);
      if (end == std::u16string_view::npos) return path;
      start = end + 1;
    }
  }
  std::string Shown(std::u16string_view target) const override { return text::ToUtf8Lossy(target); }

  DWORD Look(const std::u16string& target, Existing* existing) override {
    *existing = {};
    LocatedPath path;
    if (!Locate(LocationDevice, target, &path)) return ERROR_FILENAME_EXCED_RANGE;
    ComPtr<IDeviceLinkEntry> entry;
    const LONG status = link_->OpenEntry(&path, entry.Put());
    // Nothing at the target is a successful look, with exists left false; other link errors are
    // passed on.
    if (IsNotFound(status)) return ERROR_SUCCESS;
    if (status != 0) return static_cast<DWORD>(status);
    if (!entry) return ERROR_INVALID_DATA;
    existing->exists = true;
    entry->GetAttributes(&existing->attributes);
    existing->folder = (existing->attributes & files::FILE_ATTRIBUTE_DIRECTORY) != 0;
    const BYTE* block = nullptr;
    // The time is copied bytewise out of the raw information block. Without a block, lastWrite
    // stays as it was cleared above and the look still succeeds.
    if (SUCCEEDED(entry->GetInfo(&block)) && block != nullptr)
      std::memcpy(&existing->lastWrite, block + kEntryInfoLastWriteOffset, sizeof existing->lastWrite);
    return ERROR_SUCCESS;
  }

  DWORD MakeFolders(const std::u16string& folder) override {
    for (std::size_t at = 3; at <= folder.size(); ++at) {  // after "C:\"
      at = folder.find(u'\\', at);
      if (at == std::u16string::npos) at = folder.size();
      Existing existing;
      const std::u16string step = folder.substr(0, at);
      // Looking before creating tells a folder from a file of the same name. A file in the way
      // ends the walk with ERROR_DIRECTORY, where ERROR_ALREADY_EXISTS alone would not show the
      // difference.
      if (DWORD status = Look(step, &existing)) return status;
      if (existing.exists) {
        if (!existing.folder) return files::ERROR_DIRECTORY;
        continue;
      }
      LocatedPath path;
      if (!Locate(LocationDevice, step, &path)) return ERROR_FILENAME_EXCED_RANGE;
      const LONG status = link_->CreateDirectory(&path);
      if (status != 0 && status != ERROR_ALREADY_EXISTS) return static_cast<DWORD>(status);
    }
    return ERROR_SUCCESS;
  }

  DWORD WriteFile(const std::u16string& copyPath, const std::u16string& target, DWORD attributes) override {
    LocatedPath source, destination;
    // Both paths must fit before anything on the handset is changed.
    if (!Locate(LocationPc, copyPath, &source) || !Locate(LocationDevice, target, &destination))
      return ERROR_FILENAME_EXCED_RANGE;
    Existing existing;
    // A failed look does not stop the restore; it only means that no read-only attribute is
    // cleared, and the copy below reports its own status.
    if (Look(target, &existing) == ERROR_SUCCESS && existing.exists &&
        (existing.attributes & files::FILE_ATTRIBUTE_READONLY)) {
      link_->SetAttributes(&destination, existing.attributes & ~files::FILE_ATTRIBUTE_READONLY);
    }
    if (LONG status = link_->CopyFile(&source, &destination, 1)) return static_cast<DWORD>(status);
    // The attributes are set after the copy, and their status is the result: a file that was
    // copied but whose attributes were refused is reported as an error.
    return static_cast<DWORD>(
        link_->SetAttributes(&destination, attributes == 0 ? files::FILE_ATTRIBUTE_NORMAL : attributes));
  }

 private:
  // The name of an entry of `folder` (ending in a backslash) that is `name` once its TABs are
  // spaces; `name` itself when there is none, or when the handset has `name` itself (a backup
  // gives the copy of that PC name to the handset's own name, never to a TAB name beside it).
  std::u16string SpelledInFolder(const std::u16string& folder, std::u16string_view name) const {
    LocatedPath pattern;
    ComPtr<IDeviceLinkEnum> items;
    WORD count = 0;
    if (!Locate(LocationDevice, folder + u"*.*", &pattern) || link_->EnumerateDirectory(&pattern, items.Put(), &count) != 0 ||
        !items)
      return std::u16string(name);
    std::u16string withTabs;
    for (;;) {
      ComPtr<IDeviceLinkEntry> entry;
      ULONG fetched = 0;
      if (FAILED(items->Next(1, entry.Put(), &fetched)) || fetched == 0 || !entry) break;
      OLECHAR buffer[260] = {};
      if (FAILED(entry->GetName(buffer))) continue;
      std::u16string spelled(buffer, text::BoundedLength(buffer, 259));
      std::u16string asCopy = spelled;
      std::replace(asCopy.begin(), asCopy.end(), u'\t', u' ');
      if (!text::NameIEquals(asCopy, name)) continue;
      if (spelled == asCopy) return std::u16string(name);
      if (withTabs.empty()) withTabs = std::move(spelled);
    }
    return withTabs.empty() ? std::u16string(name) : withTabs;
  }

  ComPtr<IDeviceLink> link_;
};

}  // namespace

std::unique_ptr<RestoreTarget> MakeHandsetTarget(ComPtr<IDeviceLink> link) {
  return std::make_unique<HandsetTarget>(std::move(link));
}

}  // namespace dab::tools
