#pragma once
// Folder and file operations that the run, the transfer and the archive levels share. All of
// them go through the device link with located paths, so they work on either side of the link.

#include <string>
#include <string_view>

#include "engine/journal/catalogue_records.h"
#include "interfaces/device_link.h"

namespace dab::engine {

class PcHelpers {
 public:
  // `catalogue` may be null: then no record is ever removed.
  PcHelpers(IDeviceLink* link, CatalogueRecords* catalogue, std::u16string_view deviceName)
      : link_(link), catalogue_(catalogue), deviceName_(deviceName) {}

  // Makes sure every folder of `path` exists (without its last component when `cutLast`),
  // creating the missing ones hidden. 0 when they all exist; 123 when a file stands on the way
  // (its path in *blocking when given); otherwise the failing OpenEntry or CreateDirectory status.
  LONG EnsureFolders(WORD location, std::u16string_view path, bool cutLast, std::u16string* blocking = nullptr) const;

  // Deletes the folder tree. With `removeRecords` the catalogue record of every file deleted and
  // of every folder removed goes too; sub-folders always remove theirs. The result is the final
  // RemoveDirectory's status.
  LONG DeleteTree(WORD location, std::u16string_view folder, bool removeRecords) const;

  // Clears the read-only attribute when it is set.
  void ClearReadOnly(WORD location, std::u16string_view path) const;

  // The entry's attributes, or nothing when OpenEntry does not find it (*status says why).
  std::optional<DWORD> Attributes(WORD location, std::u16string_view path, LONG* status = nullptr) const;

  // Clears the read-only bit and deletes the file (trace event 6040). The DeleteFile status.
  LONG DeleteFile(WORD location, std::u16string_view path) const;

  IDeviceLink* Link() const { return link_; }

 private:
  bool RemoveRecord(std::u16string_view pcPath) const;

  IDeviceLink* link_;
  CatalogueRecords* catalogue_;
  std::u16string deviceName_;
};

// The text before the last backslash (the whole text when there is none).
std::u16string_view ParentOf(std::u16string_view path);

}  // namespace dab::engine
