#pragma once
// The lookup stores. Each of the five lookup tables interns one kind of text (file names, backup
// locations, drive identifiers, folder paths, file types) with a reference count: AddValue takes
// a reference on the row holding the text (making the row when there is none), DecrementRefCount
// releases one and deletes the row when none is left. Texts match regardless of letter case; the
// form stored first is kept. The empty text is stored as the marker "-<[.EMPTY.]>-".
//
// Inside a transaction the store keeps the IDs of the texts it has met, and the texts of the IDs
// it has read, so that a text used again (the drive, the backup location, a folder of many files,
// a file's records at several levels) costs no look-up: what is kept holds while the transaction
// lasts and nothing of it is rolled back (sqlite::Database::StateSerial).
//
// A store given ReferenceChanges (the catalogue's) leaves the count changes of a row that stays
// to them while they defer: the row's RefCount is then written when the group commits
// (WritePending). Rows are still made and deleted at once, so IDs come out as they always did.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "catalogue/backup_base_store.h"
#include "catalogue/reference_changes.h"

namespace dab::catalogue {

class CBackupLookupBaseStoreDao : public CBackupBaseStoreDao {
 public:
  // ID of the row holding `value`, with one more reference on it. Throws XFD_ADD (XFD_UPDATE
  // when taking the reference fails); a failure leaves the table as it was. *created (when given)
  // tells whether the row was made by this call: no other row can refer to it yet (IDs are never
  // used twice).
  LONG AddValue(std::u16string_view value, bool* created = nullptr);
  // The row's new count. Throws XFD_UPDATE, also when no row has the ID.
  LONG IncrementRefCount(LONG id);
  // The row's new count, 0 when the row was deleted. Throws XFD_DELETE, also when no row has the ID.
  LONG DecrementRefCount(LONG id);
  // Releases one reference on a row that keeps another one, taken in this transaction (a record
  // replaced by one with the same text): the row stays, so its count is not read. Throws
  // XFD_DELETE.
  void ReleaseHeld(LONG id);
  // The row's text, or the empty string when no row has the ID. A database error leaves `value`
  // as it was; nothing is thrown.
  void GetValue(LONG id, std::u16string& value);
  // ID of the row holding `value`, 0 when there is none or the database fails.
  LONG FindValue(std::u16string_view value);

  // Count changes wait in `changes` (under this table's `index`) while it defers; null: every
  // change is written at once.
  void DeferReferencesTo(ReferenceChanges* changes, std::size_t index) {
    changes_ = changes;
    index_ = index;
  }
  // Writes a summed change of the row's count. Throws XFD_UPDATE, also when no row has the ID.
  void WritePending(LONG id, LONG delta);

 protected:
  // `table` is the lookup table's name; its text column is the name without the leading T.
  CBackupLookupBaseStoreDao(std::shared_ptr<CatalogueConnection> connection, std::string_view table);

 private:
  LONG FindRow(const std::string& foldedKey);
  // One more reference on an existing row. Throws XFD_UPDATE (also when no row has the ID).
  void TakeReference(LONG id);
  // The kept ID of the row whose folded text is `folded` (0 when none is kept or what is kept no
  // longer holds).
  LONG KeptId(const std::u16string& folded);
  void Keep(std::u16string folded, LONG id);
  void Unkeep(LONG id);

  std::string column_;
  bool Deferring() const { return changes_ != nullptr && changes_->Deferring(); }

  std::string findSql_, insertSql_, incrementSql_, addSql_, countSql_, setCountSql_, deleteSql_, getSql_;
  ReferenceChanges* changes_ = nullptr;
  std::size_t index_ = 0;
  // Whether what is kept still holds (see above); when not, it is dropped.
  bool KeptHolds();
  // Folded text → ID and ID → text, valid while the connection's StateSerial is keptSerial_.
  std::unordered_map<std::u16string, LONG> kept_;
  std::unordered_map<LONG, std::u16string> keptTexts_;
  std::uint64_t keptSerial_ = 0;
};

class CFilenameStoreDao : public CBackupLookupBaseStoreDao {
 public:
  explicit CFilenameStoreDao(std::shared_ptr<CatalogueConnection> connection)
      : CBackupLookupBaseStoreDao(std::move(connection), "TFilename") {}
};

class CBackupLocationStoreDao : public CBackupLookupBaseStoreDao {
 public:
  explicit CBackupLocationStoreDao(std::shared_ptr<CatalogueConnection> connection)
      : CBackupLookupBaseStoreDao(std::move(connection), "TBackupLocation") {}
};

class CDriveIDStoreDao : public CBackupLookupBaseStoreDao {
 public:
  explicit CDriveIDStoreDao(std::shared_ptr<CatalogueConnection> connection)
      : CBackupLookupBaseStoreDao(std::move(connection), "TDriveID") {}
};

class CFilePathStoreDao : public CBackupLookupBaseStoreDao {
 public:
  explicit CFilePathStoreDao(std::shared_ptr<CatalogueConnection> connection)
      : CBackupLookupBaseStoreDao(std::move(connection), "TFilePath") {}
};

class CFileTypeStoreDao : public CBackupLookupBaseStoreDao {
 public:
  explicit CFileTypeStoreDao(std::shared_ptr<CatalogueConnection> connection)
      : CBackupLookupBaseStoreDao(std::move(connection), "TFileType") {}
};

}  // namespace dab::catalogue
