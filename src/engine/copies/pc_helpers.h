#pragma once
// Folder and file operations that the run, the transfer and the archive levels share. All of
// them go through the device link with located paths, so they work on either side of the link.
// Those that delete a copy with its records do it as one pending change (pending_changes.h): a
// kill at any moment leaves the next run able to make the records agree with what is left. A
// record the catalogue refuses to remove is kept in the recovery journal.

#include <optional>
#include <string>
#include <string_view>

#include "engine/records/catalogue_records.h"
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

  // Deletes the folder tree. With `removeRecords` the catalogue record of everything deleted goes
  // too; records in sub-folders always go with what they name. The result is the final
  // RemoveDirectory's status.
  LONG DeleteTree(WORD location, std::u16string_view folder, bool removeRecords) const;

  // Deletes the PC file copy `pcPath` with its record. DeleteFile's status; a file that is not
  // there counts as deleted (its record goes). *recordRefused (when given) tells that the
  // catalogue refused to remove the record, which is then journalled.
  LONG DeleteCopy(std::u16string_view pcPath, bool* recordRefused = nullptr) const;
  // Removes the empty PC folder `pcPath` (the Win32 folder removal) with its record. The
  // removal's status; a folder that is not there counts as removed.
  DWORD RemoveFolderCopy(std::u16string_view pcPath, bool* recordRefused = nullptr) const;

  // Clears the read-only attribute when it is set.
  void ClearReadOnly(WORD location, std::u16string_view path) const;

  // The entry's attributes, or nothing when OpenEntry does not find it (*status says why).
  std::optional<DWORD> Attributes(WORD location, std::u16string_view path, LONG* status = nullptr) const;

  // Clears the read-only bit and deletes the file (trace event 6040). The DeleteFile status.
  LONG DeleteFile(WORD location, std::u16string_view path) const;

  IDeviceLink* Link() const { return link_; }

 private:
  // Removes the record; no record is as good. A refusal is journalled (false).
  bool RemoveRecord(std::u16string_view pcPath) const;
  // The records at or below `folder` whose copies are gone, removed (with `all` false, the
  // folder's own record and those of its files stay). False when one was refused.
  bool RemoveRecordsOfWhatIsGone(std::u16string_view folder, bool all) const;
  LONG NoteRemoval(std::u16string_view pcPath) const;
  // Clears the change `id` in the group of the record operations that completed it.
  void Done(LONG id) const;
  // The folder and everything in it, on disk only.
  LONG DeleteFolderContents(WORD location, std::u16string_view folder) const;

  IDeviceLink* link_;
  CatalogueRecords* catalogue_;
  std::u16string deviceName_;
};

// The text before the last backslash (the whole text when there is none).
std::u16string_view ParentOf(std::u16string_view path);

}  // namespace dab::engine
