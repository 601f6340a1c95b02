#pragma once
// CBackupCatalogueDao: the catalogue file of one handset and its six stores. It builds the
// file's path, verifies the file or creates it with its tables, and records files given as their
// five texts and numeric details, turning the texts into lookup IDs with their references.
//
// All stores share one connection. Every record operation runs in one transaction: when a step
// fails, the operation leaves the catalogue exactly as it found it. A copy has at most one
// record per level: its key (drive, folder path, file name, level) is unique, and recording a
// copy again replaces its record.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "catalogue/catalogue_connection.h"
#include "catalogue/file_details_store.h"
#include "catalogue/lookup_store.h"
#include "catalogue/pending_change_store.h"
#include "catalogue/reference_changes.h"
#include "platform/sqlite/database.h"
#include "catalogue/xfile_details_e.h"

namespace dab::catalogue {

// The five texts of a file, by LookupIndex: file name, backup location, drive identifier, folder
// path, file type. Look-ups use only the file name, the drive identifier and the folder path.
using FileDetailValues = std::array<std::u16string, kLookupCount>;

class CBackupCatalogueDao {
 public:
  // The file is `folder`, a backslash unless the folder ends with one, `name` and ".mdb".
  // Touches no file.
  CBackupCatalogueDao(std::u16string_view folder, std::u16string_view name);
  CBackupCatalogueDao(const CBackupCatalogueDao&) = delete;
  CBackupCatalogueDao& operator=(const CBackupCatalogueDao&) = delete;
  virtual ~CBackupCatalogueDao();

  // Creates the file with its six tables. Never touches an existing file (XFD_CREATE_DATABASE);
  // a file left half-made by a failure is deleted again (XFD_CREATE_TABLES).
  virtual void CreateDatabase();
  // True when the file exists but holds nothing at all: no bytes, or an SQLite database without a
  // single table, as an interrupted CreateDatabase leaves it. Such a file may be filled.
  bool IsUnfinishedCreation() const;
  // Deletes the file; a missing file is not an error. Throws XFD_DELETE_DATABASE.
  virtual void DeleteDatabaseFile();
  // True when the file is a database holding the six tables with their columns. Reads no rows.
  virtual bool VerifyDatabase();
  // Creates the six tables in their order on a new database. Throws XFD_CREATE_TABLES.
  virtual void CreateTables(sqlite::Database& database);
  // Makes the six stores (once), and the store of pending changes. Throws XFD_CREATE_STORES.
  void CreateStores();
  // Brings a file made by an earlier version up to what a run needs: the table of pending
  // changes, and a unique key. Of the records that share a key, `keep` chooses the one that stays
  // (the first, lowest ID, without it); the others are removed with their references. The number
  // of records removed. Throws XFD_UPDATE.
  struct SharedKeyRecord {
    LONG id = 0;
    FileDetailValues values;
    std::int16_t archiveLevel = 0;
    LONG fileSize = 0;
    double fileDate = 0.0;
    LONG checksum = 0;
  };
  // The index of the record to keep among records of one key, given in ID order.
  using KeepOneRecord = std::function<std::size_t(const std::vector<SharedKeyRecord>&)>;
  LONG MendSchema(const KeepOneRecord& keep = {});
  // Whether MendSchema found the key not unique (a file of an earlier version) and mended it.
  bool KeyMended() const { return keyMended_; }

  // Record operations. Before CreateStores they do nothing (AddFile and FindFile answer 0).
  // They throw the stores' XFileDetailsE.
  // A record that the file already has at that level is replaced.
  LONG AddFile(const FileDetailValues& values, std::int16_t archiveLevel, char16_t driveLetter, LONG fileSize,
               double fileDate, LONG checksum, std::u16string_view versionText);
  // 0 when one of the three key texts is not stored; XFD_FIND when no row has the key.
  LONG FindFile(const FileDetailValues& values, std::int16_t archiveLevel);
  // As FindFile, but 0 also when no row has the key.
  LONG FindFileIfAny(const FileDetailValues& values, std::int16_t archiveLevel);
  // Texts of an ID that no row has come back empty; the numbers are then left as they were.
  void GetFile(LONG id, FileDetailValues& values, std::int16_t& archiveLevel, char16_t& driveLetter, LONG& fileSize,
               double& fileDate, LONG& checksum, std::u16string& versionText);
  // A record that the file already has at the new level is removed first (the copy it named
  // has been replaced).
  void UpdateFile(const FileDetailValues& values, std::int16_t archiveLevel,
                  const std::optional<FileDetailValues>& newValues, std::int16_t newArchiveLevel, char16_t driveLetter,
                  LONG fileSize, double fileDate);
  // New texts that are not empty replace the row's, taking a reference on the new lookup row and
  // releasing the one the row held. Zero numbers keep the stored ones; the level is always written.
  void UpdateFileById(LONG id, const std::optional<FileDetailValues>& newValues, std::int16_t archiveLevel,
                      char16_t driveLetter, LONG fileSize, double fileDate);
  // XFD_FIND when no row has the key.
  void RemoveFile(const FileDetailValues& values, std::int16_t archiveLevel);
  // Releases the row's five references and deletes it; an ID that no row has changes nothing.
  void RemoveFileById(LONG id);

  // The folder path and file name of every record at `archiveLevel` of the drive folder
  // `driveId` that names the entry `folderPath`\`fileName` or anything below it (texts compared
  // without regard to case). Throws XFD_READ.
  struct RecordName {
    std::u16string folderPath;
    std::u16string fileName;
  };
  std::vector<RecordName> RecordsAtOrBelow(std::int16_t archiveLevel, std::u16string_view driveId,
                                           std::u16string_view folderPath, std::u16string_view fileName);

  // Every record at `archiveLevel`: its key texts, file type, size and date. Throws XFD_READ.
  struct LevelRow {
    std::u16string driveId;
    std::u16string folderPath;
    std::u16string fileName;
    std::u16string fileType;
    LONG fileSize = 0;
    double fileDate = 0.0;
    LONG checkSum = -1;
  };
  std::vector<LevelRow> RecordsOfLevel(std::int16_t archiveLevel);
  // The same, one row at a time, none of them kept.
  void VisitRecordsOfLevel(std::int16_t archiveLevel, const std::function<void(LevelRow&&)>& visit);

  // The reference count changes that wait for the outermost group's commit. A caller that opens
  // a savepoint around record operations opens a ReferenceFrame on these with it, and calls
  // WriteReferences before the commit of a frame that is Outermost.
  ReferenceChanges& References() { return references_; }
  // Writes every waiting change, one UPDATE per lookup row. Throws XFD_UPDATE.
  void WriteReferences();

  // The changes under way (null before CreateStores).
  CPendingChangeStoreDao* PendingChanges() const { return pending_.get(); }

  const std::u16string& Path() const { return m_strPath; }
  bool StoresCreated() const { return m_bStoresCreated; }
  // Why the last VerifyDatabase answered false (the database's error text), for messages.
  const std::string& VerifyFailure() const { return verifyFailure_; }
  // And SQLite's extended result code of it.
  int VerifyResult() const { return verifyResult_; }
  // The connection the stores share (opened on first use); null before CreateStores.
  CatalogueConnection* Connection() const { return connection_.get(); }

 private:
  template <typename Operation>
  auto InTransaction(LONG code, Operation&& operation);
  std::vector<std::vector<LONG>> RecordsSharingAKey(sqlite::Database& db);
  LONG FindKey(const FileDetailValues& values, std::int16_t archiveLevel);
  // RemoveFileById's work for the record that a new one replaces, which has just taken the
  // references `taken`.
  // The lookup row IDs of record `id`; false when there is no such record.
  bool ReferencesOf(LONG id, FileDetailRefs* refs);
  void ReplaceRecord(LONG id, const FileDetailRefs& taken);
  // The record of the key at `archiveLevel` and the one at `otherLevel` that it would displace
  // (0 where there is none), the file name's row looked up in the same statement.
  struct RecordAtLevels {
    LONG id = 0;
    LONG displaced = 0;
  };
  RecordAtLevels FindAtLevels(std::u16string_view fileName, LONG driveId, LONG filePathId, std::int16_t archiveLevel,
                              std::int16_t otherLevel);
  // UpdateFileById's work, inside the caller's transaction.
  void UpdateById(LONG id, const std::optional<FileDetailValues>& newValues, std::int16_t archiveLevel,
                  char16_t driveLetter, LONG fileSize, double fileDate);
  CBackupLookupBaseStoreDao& Lookup(std::size_t index) { return *lookups_[index]; }

  bool m_bStoresCreated = false;
  std::array<std::unique_ptr<CBackupLookupBaseStoreDao>, kLookupCount> lookups_;
  std::unique_ptr<CFileDetailsStoreDao> details_;
  std::unique_ptr<CPendingChangeStoreDao> pending_;
  std::u16string m_strPath;
  std::shared_ptr<CatalogueConnection> connection_;
  std::string verifyFailure_;
  int verifyResult_ = 0;
  ReferenceChanges references_;
  bool keyMended_ = false;
};

// The catalogue file's path for a folder and a name.
std::u16string CatalogueFilePath(std::u16string_view folder, std::u16string_view name);

}  // namespace dab::catalogue
