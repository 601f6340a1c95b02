/*
 * Keeps the records of backup copies in one SQLite file: a details row per copy, whose texts are
 * rows of lookup stores counted by reference, and beside them a store of pending changes.
 * CreateDatabase makes the file and its tables, VerifyDatabase checks an existing file, and
 * CreateStores opens the shared connection; until it has set m_bStoresCreated, the record
 * operations return with nothing done. Operations that change records run in InTransaction, which
 * gathers changes of reference counts in references_ and writes them just before the outermost
 * commit.
 */
#include "catalogue/backup_catalogue_dao.h"

#include <algorithm>
#include <new>
#include <type_traits>

#include "catalogue/catalogue_text.h"
#include "catalogue/table_defs.h"
#include "platform/base/text.h"
#include "platform/files/pc_files.h"
#include "platform/sqlite/transaction.h"

namespace dab::catalogue {
namespace {

// Files SQLite may keep beside a database; a stale one must not meet a new file of that name.
constexpr std::u16string_view kCompanionSuffixes[] = {u"-wal", u"-shm", u"-journal"};

// sqlite_master has a row for each table and index, so a count of 0 means that nothing was ever
// created in the file. A file of zero bytes counts as empty too.
bool IsEmptyDatabase(sqlite::Database& database) {
  sqlite::Statement count = database.Prepare("SELECT count(*) FROM sqlite_master");
  return count.Step() && count.Int(0) == 0;
}

}  // namespace

std::u16string CatalogueFilePath(std::u16string_view folder, std::u16string_view name) {
  std::u16string path(folder);
  if (path.empty() || path.back() != u'\\') path += u'\\';
  path += name;
  path += u".mdb";
  return path;
}

// Only works out the path; the file itself is first touched by the methods that create, verify or
// open it.
CBackupCatalogueDao::CBackupCatalogueDao(std::u16string_view folder, std::u16string_view name)
    : m_strPath(CatalogueFilePath(folder, name)) {}

// The stores go before the other members: the lookup stores hold a pointer to references_, and
// every store shares connection_, so both must outlive them.
CBackupCatalogueDao::~CBackupCatalogueDao() {
  pending_.reset();
  details_.reset();
  for (auto& lookup : lookups_) lookup.reset();
}

// True for a file of zero bytes and for a database without any table, the two states a creation
// cut short can leave. A missing file answers false, and the read-only open leaves the file as it
// was.
bool CBackupCatalogueDao::IsUnfinishedCreation() const {
  files::FindData info;
  if (files::GetFileInfo(m_strPath, &info) != ERROR_SUCCESS) return false;
  if (info.size == 0) return true;
  try {
    sqlite::Database database =
        OpenCatalogueDatabase(CatalogueHostPath(m_strPath), sqlite::Database::OpenMode::ReadOnly);
    return IsEmptyDatabase(database);
  } catch (const sqlite::Error&) {
    return false;  // not a database: not ours to fill
  }
}

// Makes the file and its tables, or throws. A failure after the file was opened removes the file
// only when it can be told to be the one made here.
void CBackupCatalogueDao::CreateDatabase() {
  DWORD attributes = 0;
  // A file left empty by an interrupted creation holds nothing to lose and is filled; any other
  // existing file is never touched.
  const bool exists = files::GetFileAttributes(m_strPath, &attributes) == ERROR_SUCCESS;
  if (exists && !IsUnfinishedCreation()) {
    throw XFileDetailsE(XFD_CREATE_DATABASE, u"the file already exists", m_strPath);
  }
  // Held by pointer so that the handlers below can close the file with reset() before they look at
  // it or delete it.
  std::unique_ptr<sqlite::Database> database;
  try {
    database = std::make_unique<sqlite::Database>(
        OpenCatalogueDatabase(CatalogueHostPath(m_strPath), sqlite::Database::OpenMode::Create));
  } catch (const sqlite::Error& error) {
    throw DatabaseFailure(XFD_CREATE_DATABASE, error, m_strPath);
  }
  try {
    ConfigureCatalogueConnection(*database);
    // The check for emptiness and all the tables share one transaction: a process that dies before
    // the commit leaves a database without tables, which IsUnfinishedCreation lets a later call
    // fill.
    sqlite::Transaction transaction(*database);
    // Another process may have made the file since the check above: it is not ours to fill.
    if (!IsEmptyDatabase(*database)) {
      throw XFileDetailsE(XFD_CREATE_DATABASE, u"the file already exists", m_strPath);
    }
    CreateTables(*database);
    transaction.Commit();
  } catch (const XFileDetailsE& failure) {
    database.reset();
    // XFD_CREATE_DATABASE is thrown above when another process has filled the file, which must
    // then stay. A failure of CreateTables carries XFD_CREATE_TABLES instead, and what it leaves
    // is removed.
    if (failure.m_nCode != XFD_CREATE_DATABASE) DeleteDatabaseFile();
    throw;
  } catch (const sqlite::Error& error) {
    // The settings or the commit failed: a file that is still empty is the one made here.
    database.reset();
    files::FindData info;
    if (files::GetFileInfo(m_strPath, &info) == ERROR_SUCCESS && info.size == 0) DeleteDatabaseFile();
    throw DatabaseFailure(XFD_CREATE_DATABASE, error, m_strPath);
  }
}

// Results for the companions are ignored, as they often don't exist. For the database file, being
// absent already counts as deleted; any other failure throws, and from within a handler of
// CreateDatabase that exception takes the place of the first one.
void CBackupCatalogueDao::DeleteDatabaseFile() {
  for (std::u16string_view suffix : kCompanionSuffixes) files::DeleteFile(m_strPath + std::u16string(suffix));
  const DWORD rc = files::DeleteFile(m_strPath);
  if (rc != ERROR_SUCCESS && rc != ERROR_FILE_NOT_FOUND && rc != ERROR_PATH_NOT_FOUND) {
    throw XFileDetailsE(XFD_DELETE_DATABASE, {}, m_strPath);
  }
}

// The first VerifyTable that throws a sqlite::Error ends the check, and its text and code are kept
// for the caller. Both are cleared at the start, so they never tell of an earlier call. Other
// exceptions pass through.
bool CBackupCatalogueDao::VerifyDatabase() {
  verifyFailure_.clear();
  verifyResult_ = 0;
  try {
    // Opened as it is: a file that turns out not to be a catalogue is left unchanged.
    auto connection = std::make_shared<CatalogueConnection>(m_strPath, /*configure=*/false);
    CFileDetailsStoreDao(connection).VerifyTable();
    CBackupLocationStoreDao(connection).VerifyTable();
    CDriveIDStoreDao(connection).VerifyTable();
    CFilenameStoreDao(connection).VerifyTable();
    CFilePathStoreDao(connection).VerifyTable();
    CFileTypeStoreDao(connection).VerifyTable();
    return true;
  } catch (const sqlite::Error& error) {
    verifyFailure_ = error.what();
    verifyResult_ = error.code();
    return false;
  }
}

// Each definition is a temporary whose construction does the work on its table. The caller's
// transaction holds them together, and the code XFD_CREATE_TABLES tells CreateDatabase that the
// failure came from here.
void CBackupCatalogueDao::CreateTables(sqlite::Database& database) {
  try {
    CFileDetailsTableDef{database};
    CBackupLocationTableDef{database};
    CDriveIDTableDef{database};
    CFilenameTableDef{database};
    CFilePathTableDef{database};
    CFileTypeTableDef{database};
  } catch (const sqlite::Error& error) {
    throw DatabaseFailure(XFD_CREATE_TABLES, error, m_strPath);
  }
}

// Makes only what is still absent, so a call that failed halfway can be repeated. All stores share
// one connection, which puts their statements in the same transaction.
void CBackupCatalogueDao::CreateStores() {
  try {
    if (!connection_) connection_ = std::make_shared<CatalogueConnection>(m_strPath);
    if (!details_) details_ = std::make_unique<CFileDetailsStoreDao>(connection_);
    if (!lookups_[kFilenameIndex]) lookups_[kFilenameIndex] = std::make_unique<CFilenameStoreDao>(connection_);
    if (!lookups_[kBackupLocationIndex]) {
      lookups_[kBackupLocationIndex] = std::make_unique<CBackupLocationStoreDao>(connection_);
    }
    if (!lookups_[kDriveIdIndex]) lookups_[kDriveIdIndex] = std::make_unique<CDriveIDStoreDao>(connection_);
    if (!lookups_[kFilePathIndex]) lookups_[kFilePathIndex] = std::make_unique<CFilePathStoreDao>(connection_);
    if (!lookups_[kFileTypeIndex]) lookups_[kFileTypeIndex] = std::make_unique<CFileTypeStoreDao>(connection_);
    // The index given here comes back as row.first in WriteReferences and leads each change of a
    // count to the store it belongs to.
    for (std::size_t i = 0; i < kLookupCount; ++i) lookups_[i]->DeferReferencesTo(&references_, i);
    if (!pending_) pending_ = std::make_unique<CPendingChangeStoreDao>(connection_);
  } catch (const std::bad_alloc&) {
    throw XFileDetailsE(XFD_CREATE_STORES, u"Not enough memory to create class", m_strPath);
  }
  // Set last, so a failure above leaves the record operations switched off.
  m_bStoresCreated = true;
}

// Runs the operation and commits, also when the operation returns early; an exception skips keep()
// and so drops the rows and the noted counts together. Calls nest, as when UpdateFile calls
// RemoveFileById: the inner one can be undone alone, and its counts wait for the outermost frame.
template <typename Operation>
auto CBackupCatalogueDao::InTransaction(LONG code, Operation&& operation) {
  try {
    sqlite::Transaction transaction(connection_->Get());
    // Opened after the savepoint, so it is dropped before the savepoint rolls back.
    ReferenceFrame frame(&references_);
    // The counts are written before the commit so that they are part of it. The frame is kept only
    // after the commit, so a commit that fails drops them too.
    const auto keep = [&] {
      if (frame.Outermost()) WriteReferences();
      transaction.Commit();
      frame.Keep();
    };
    // A void operation has no result to hold. Otherwise the result waits in a local, and the
    // caller gets it only once the commit has succeeded.
    if constexpr (std::is_void_v<decltype(operation())>) {
      operation();
      keep();
    } else {
      auto result = operation();
      keep();
      return result;
    }
  } catch (const sqlite::Error& error) {
    // The stores report their own failures; what reaches here is the transaction's own (the
    // file cannot be opened or locked, the commit fails).
    throw DatabaseFailure(code, error, m_strPath);
  }
}

// Each entry names a lookup store and a row in it, with the change to make to that row's count.
void CBackupCatalogueDao::WriteReferences() {
  for (const auto& [row, delta] : references_.TakeAll()) Lookup(row.first).WritePending(row.second, delta);
}

// Takes a reference on each text, removes the record that has the same file name, drive, path and
// level, then adds the new one and returns its ID. Backup location and file type are not part of
// the key, so a copy recorded with another type replaces its old record.
LONG CBackupCatalogueDao::AddFile(const FileDetailValues& values, std::int16_t archiveLevel, char16_t driveLetter,
                                  LONG fileSize, double fileDate, LONG checksum, std::u16string_view versionText) {
  if (!m_bStoresCreated) return 0;
  return InTransaction(XFD_ADD, [&] {
    FileDetailRefs refs{};
    bool newName = false;
    for (std::size_t i = 0; i < kLookupCount; ++i) {
      refs[i] = Lookup(i).AddValue(values[i], i == kFilenameIndex ? &newName : nullptr);
    }
    // The references just taken keep the lookup rows while the old record releases its own. A
    // file name met for the first time has no record yet (on a first backup, none has).
    if (const LONG old = newName ? 0
                                 : details_->FindDetailsIfAny(refs[kFilenameIndex], refs[kDriveIdIndex],
                                                              refs[kFilePathIndex], archiveLevel)) {
      // The old row must go before AddDetails, or the unique key would refuse the new one.
      ReplaceRecord(old, refs);
    }
    return details_->AddDetails(refs, archiveLevel, driveLetter, fileSize, fileDate, checksum, versionText);
  });
}

// GetDetails hands out the whole row, so the columns not needed here land in locals and are
// dropped. False means there is no row to take references from.
bool CBackupCatalogueDao::ReferencesOf(LONG id, FileDetailRefs* refs) {
  std::int16_t level = 0;
  char16_t letter = 0;
  LONG size = 0, sum = 0;
  double date = 0.0;
  std::u16string version;
  return details_->GetDetails(id, *refs, level, letter, size, date, sum, version);
}

// The references in taken were added by AddFile a moment ago. If the old record has file type row
// 3 and the new one row 5, row 3 loses a reference; if both have row 5, the one added and the one
// released cancel out and its count is as before.
void CBackupCatalogueDao::ReplaceRecord(LONG id, const FileDetailRefs& taken) {
  FileDetailRefs refs{};
  if (!ReferencesOf(id, &refs)) return;
  for (std::size_t i = 0; i < kLookupCount; ++i) {
    // A text the new record shares keeps its row through the reference just taken on it.
    if (refs[i] == taken[i]) {
      Lookup(i).ReleaseHeld(refs[i]);
    } else {
      Lookup(i).DecrementRefCount(refs[i]);
    }
  }
  details_->DeleteDetails(id);
}

// The key is file name, drive, path and level; the backup location and file type in values are not
// looked at.
LONG CBackupCatalogueDao::FindKey(const FileDetailValues& values, std::int16_t archiveLevel) {
  const LONG filePathId = Lookup(kFilePathIndex).FindValue(values[kFilePathIndex]);
  const LONG driveId = Lookup(kDriveIdIndex).FindValue(values[kDriveIdIndex]);
  const LONG filenameId = Lookup(kFilenameIndex).FindValue(values[kFilenameIndex]);
  return details_->FindDetails(filenameId, driveId, filePathId, archiveLevel);
}

LONG CBackupCatalogueDao::FindFile(const FileDetailValues& values, std::int16_t archiveLevel) {
  if (!m_bStoresCreated) return 0;
  return FindKey(values, archiveLevel);
}

// The same search as FindFile, but it ends in FindDetailsIfAny, which AddFile and UpdateFile use
// where having no record is an ordinary outcome.
LONG CBackupCatalogueDao::FindFileIfAny(const FileDetailValues& values, std::int16_t archiveLevel) {
  if (!m_bStoresCreated) return 0;
  const LONG filePathId = Lookup(kFilePathIndex).FindValue(values[kFilePathIndex]);
  const LONG driveId = Lookup(kDriveIdIndex).FindValue(values[kDriveIdIndex]);
  const LONG filenameId = Lookup(kFilenameIndex).FindValue(values[kFilenameIndex]);
  return details_->FindDetailsIfAny(filenameId, driveId, filePathId, archiveLevel);
}

// Reads the row first, then turns its lookup IDs into texts. While the stores are not created, the
// output arguments keep what they held.
void CBackupCatalogueDao::GetFile(LONG id, FileDetailValues& values, std::int16_t& archiveLevel,
                                  char16_t& driveLetter, LONG& fileSize, double& fileDate, LONG& checksum,
                                  std::u16string& versionText) {
  if (!m_bStoresCreated) return;
  FileDetailRefs refs{};
  details_->GetDetails(id, refs, archiveLevel, driveLetter, fileSize, fileDate, checksum, versionText);
  for (std::size_t i = 0; i < kLookupCount; ++i) Lookup(i).GetValue(refs[i], values[i]);
}

// Finds the record by its key at archiveLevel and gives it the new level, letter, size and date.
// Without newValues its texts stay; an empty text among them also leaves that one unchanged.
void CBackupCatalogueDao::UpdateFile(const FileDetailValues& values, std::int16_t archiveLevel,
                                     const std::optional<FileDetailValues>& newValues, std::int16_t newArchiveLevel,
                                     char16_t driveLetter, LONG fileSize, double fileDate) {
  if (!m_bStoresCreated) return;
  InTransaction(XFD_UPDATE, [&] {
    const LONG filePathId = Lookup(kFilePathIndex).FindValue(values[kFilePathIndex]);
    const LONG driveId = Lookup(kDriveIdIndex).FindValue(values[kDriveIdIndex]);
    if (const RecordAtLevels found = FindAtLevels(values[kFilenameIndex], driveId, filePathId, archiveLevel,
                                                  newArchiveLevel);
        found.id != 0) {
      // With a move from level 0 to level 2, a record the copy already has at level 2 goes first;
      // the unique key would otherwise refuse the update.
      if (found.displaced != 0) RemoveFileById(found.displaced);
      UpdateById(found.id, newValues, newArchiveLevel, driveLetter, fileSize, fileDate);
      return;
    }
    // No record has the key: the steps one by one tell why (a text that is not stored, no row).
    const LONG filenameId = Lookup(kFilenameIndex).FindValue(values[kFilenameIndex]);
    const LONG id = details_->FindDetails(filenameId, driveId, filePathId, archiveLevel);
    if (id != 0 && newArchiveLevel != archiveLevel) {
      const LONG displaced = details_->FindDetailsIfAny(filenameId, driveId, filePathId, newArchiveLevel);
      if (displaced != 0 && displaced != id) RemoveFileById(displaced);
    }
    UpdateById(id, newValues, newArchiveLevel, driveLetter, fileSize, fileDate);
  });
}

// Gives the record at archiveLevel as id and the one at otherLevel as displaced, 0 standing for
// none. An unknown drive or path can have no records, so no query is made. When both levels are
// the same, displaced stays 0.
CBackupCatalogueDao::RecordAtLevels CBackupCatalogueDao::FindAtLevels(std::u16string_view fileName, LONG driveId,
                                                                      LONG filePathId, std::int16_t archiveLevel,
                                                                      std::int16_t otherLevel) {
  RecordAtLevels found;
  if (driveId == 0 || filePathId == 0) return found;
  try {
    // One statement for the file name's row and the records of the key at both levels (one each,
    // as the key is unique; the first by ID, as FindDetails takes it, should there be more).
    sqlite::Statement find = connection_->Get().Prepare(
        "SELECT d.ID, d.ArchiveLevel FROM [TFileDetails] d WHERE d.DriveID = ?1 AND d.FilePath = ?2 AND "
        "d.Filename = (SELECT ID FROM [TFilename] WHERE FoldedKey = ?3) AND d.ArchiveLevel IN (?4, ?5)");
    // An empty file name is stored as kEmptyValueMarker, so the marker is what must be searched
    // for, folded like the stored key.
    find.Bind(1, std::int64_t{driveId})
        .Bind(2, std::int64_t{filePathId})
        .Bind(3, ToDatabaseText(text::FoldName(fileName.empty() ? kEmptyValueMarker : fileName)))
        .Bind(4, std::int64_t{archiveLevel})
        .Bind(5, std::int64_t{otherLevel});
    while (find.Step()) {
      const auto id = static_cast<LONG>(find.Int(0));
      const auto level = static_cast<std::int16_t>(find.Int(1));
      // The lowest ID wins. With levels 0 and 2, the rows 9 and 4 at level 0 and 7 at level 2 give
      // id 4 and displaced 7.
      LONG& slot = level == archiveLevel ? found.id : found.displaced;
      if (slot == 0 || id < slot) slot = id;
    }
  } catch (const sqlite::Error& error) {
    throw DatabaseFailure(XFD_FIND, error, m_strPath);
  }
  return found;
}

// For callers that have the ID already. Unlike UpdateFile it does not clear away another record
// that holds the key at archiveLevel.
void CBackupCatalogueDao::UpdateFileById(LONG id, const std::optional<FileDetailValues>& newValues,
                                         std::int16_t archiveLevel, char16_t driveLetter, LONG fileSize,
                                         double fileDate) {
  if (!m_bStoresCreated) return;
  InTransaction(XFD_UPDATE, [&] { UpdateById(id, newValues, archiveLevel, driveLetter, fileSize, fileDate); });
}

// Opens no transaction of its own: both callers run it inside InTransaction, so the row and the
// counts change together.
void CBackupCatalogueDao::UpdateById(LONG id, const std::optional<FileDetailValues>& newValues,
                                     std::int16_t archiveLevel, char16_t driveLetter, LONG fileSize,
                                     double fileDate) {
  {
    FileDetailRefs refs{};
    FileDetailRefs replaced{};
    if (newValues) {
      std::int16_t level = 0;
      char16_t letter = 0;
      LONG size = 0, sum = 0;
      double date = 0.0;
      std::u16string version;
      // The old references must be read before UpdateDetails overwrites them.
      details_->GetDetails(id, replaced, level, letter, size, date, sum, version);
      for (std::size_t i = 0; i < kLookupCount; ++i) {
        // The new reference is taken before the old one is released. When the text is the same,
        // say row 5 both times, its count goes up and down again and never drops to zero between.
        if (!(*newValues)[i].empty()) refs[i] = Lookup(i).AddValue((*newValues)[i]);
      }
    }
    details_->UpdateDetails(id, refs, archiveLevel, driveLetter, fileSize, fileDate);
    // The row no longer refers to the lookup rows it held where a new text replaced them.
    for (std::size_t i = 0; i < kLookupCount; ++i) {
      // A zero in refs means that no new text was given, so the row still uses the old one and its
      // reference must stay.
      if (refs[i] != 0 && replaced[i] != 0) Lookup(i).DecrementRefCount(replaced[i]);
    }
  }
}

void CBackupCatalogueDao::RemoveFile(const FileDetailValues& values, std::int16_t archiveLevel) {
  if (!m_bStoresCreated) return;
  const LONG id = FindKey(values, archiveLevel);
  // Here a missing record is a failure, while RemoveFileById passes over an ID that has no row.
  if (id == 0) throw XFileDetailsE(XFD_FIND, {}, m_strPath);
  RemoveFileById(id);
}

// The references are read first because only the row itself tells which texts it holds; deleting
// it earlier would leave their counts too high. Called from another operation, this becomes an
// inner step of that transaction.
void CBackupCatalogueDao::RemoveFileById(LONG id) {
  if (!m_bStoresCreated) return;
  InTransaction(XFD_DELETE, [&] {
    FileDetailRefs refs{};
    if (!ReferencesOf(id, &refs)) return;
    for (std::size_t i = 0; i < kLookupCount; ++i) Lookup(i).DecrementRefCount(refs[i]);
    details_->DeleteDetails(id);
  });
}

// Makes the key of the details table unique, removing records until each key has one, and returns
// how many went. All of it is one transaction: a failure on the way leaves the records and the
// index as they were.
LONG CBackupCatalogueDao::MendSchema(const KeepOneRecord& keep) {
  if (!m_bStoresCreated) return 0;
  return InTransaction(XFD_UPDATE, [&] {
    sqlite::Database& db = connection_->Get();
    // Done before the early return below, so that a catalogue whose key is already unique gets
    // this table too.
    CreatePendingChangeTable(db);
    bool unique = false;
    {
      // An absent index gives no row and a plain index gives 0; both count as not unique. The
      // column name is quoted because UNIQUE is an SQL keyword.
      sqlite::Statement indexes = db.Prepare("SELECT \"unique\" FROM pragma_index_list('TFileDetails') WHERE name = ?1");
      indexes.Bind(1, kFileDetailsKeyIndex);
      unique = indexes.Step() && indexes.Int(0) != 0;
    }
    if (unique) return LONG{0};
    keyMended_ = true;
    LONG removed = 0;
    // The surplus records must go before the index is made, since SQLite refuses a unique index
    // over rows that share a key.
    for (const std::vector<LONG>& ids : RecordsSharingAKey(db)) {
      std::vector<SharedKeyRecord> records;
      for (LONG id : ids) {
        SharedKeyRecord& record = records.emplace_back();
        record.id = id;
        std::u16string version;
        char16_t letter = 0;
        GetFile(id, record.values, record.archiveLevel, letter, record.fileSize, record.fileDate, record.checksum,
                version);
      }
      // The answer of keep is held within the list: for three records, 5 becomes 2. Without a keep
      // function the first record stays, which has the lowest ID.
      const std::size_t kept = keep ? std::min(keep(records), records.size() - 1) : 0;
      for (std::size_t i = 0; i < records.size(); ++i) {
        if (i == kept) continue;
        RemoveFileById(records[i].id);
        ++removed;
      }
    }
    // An index of this name may exist without being unique, and would stand in the way of the new
    // one.
    db.Exec("DROP INDEX IF EXISTS TFileDetails_Key");
    CreateFileDetailsKey(db);
    return removed;
  });
}

// The IDs of the records that share their key with another, one list per key, each in ID order.
std::vector<std::vector<LONG>> CBackupCatalogueDao::RecordsSharingAKey(sqlite::Database& db) {
  std::vector<std::vector<LONG>> groups;
  // IS treats two NULLs as equal, where = would not, so records with a NULL in the key are found
  // as well. The order puts the rows of one key side by side, which the grouping below depends on.
  sqlite::Statement shared = db.Prepare(
      "SELECT ID, DriveID, FilePath, Filename, ArchiveLevel FROM TFileDetails d WHERE EXISTS (SELECT 1 FROM "
      "TFileDetails e WHERE e.ID <> d.ID AND e.DriveID IS d.DriveID AND e.FilePath IS d.FilePath AND "
      "e.Filename IS d.Filename AND e.ArchiveLevel IS d.ArchiveLevel) "
      "ORDER BY DriveID, FilePath, Filename, ArchiveLevel, ID");
  std::array<std::int64_t, 4> last{};
  while (shared.Step()) {
    const std::array<std::int64_t, 4> key{shared.Int(1), shared.Int(2), shared.Int(3), shared.Int(4)};
    // The test for empty groups is for the first row, whose key could equal the zeros that last
    // starts with. Keys A, A, B, B give two lists of two IDs.
    if (groups.empty() || key != last) groups.emplace_back();
    groups.back().push_back(static_cast<LONG>(shared.Int(0)));
    last = key;
  }
  return groups;
}

std::vector<CBackupCatalogueDao::LevelRow> CBackupCatalogueDao::RecordsOfLevel(std::int16_t archiveLevel) {
  std::vector<LevelRow> rows;
  VisitRecordsOfLevel(archiveLevel, [&](LevelRow&& row) { rows.push_back(std::move(row)); });
  return rows;
}

// Calls visit for each row while the query is still running, so only one row is in memory at a
// time. A sqlite::Error thrown by visit itself is reported as XFD_READ as well.
void CBackupCatalogueDao::VisitRecordsOfLevel(std::int16_t archiveLevel, const std::function<void(LevelRow&&)>& visit) {
  if (!m_bStoresCreated) return;
  // Both a NULL, as from a join that found no row, and the stored marker for an empty text become
  // an empty string.
  const auto text = [](const sqlite::Statement& row, int column) {
    std::u16string value = row.IsNull(column) ? std::u16string() : FromDatabaseText(row.Text(column));
    return value == kEmptyValueMarker ? std::u16string() : value;
  };
  try {
    // LEFT JOIN keeps a record in the result even when one of its lookup rows is missing; a plain
    // JOIN would silently pass over it.
    sqlite::Statement select = connection_->Get().Prepare(
        "SELECT r.DriveID, p.FilePath, f.Filename, t.FileType, d.FileSize, d.FileDate, d.CheckSum FROM TFileDetails d "
        "LEFT JOIN TDriveID r ON r.ID = d.DriveID LEFT JOIN TFilePath p ON p.ID = d.FilePath "
        "LEFT JOIN TFilename f ON f.ID = d.Filename LEFT JOIN TFileType t ON t.ID = d.EPOCFileType "
        "WHERE d.ArchiveLevel = ?1");
    select.Bind(1, std::int64_t{archiveLevel});
    while (select.Step()) {
      // A record without a checksum is given -1, which keeps it apart from one whose checksum is
      // 0.
      visit({text(select, 0), text(select, 1), text(select, 2), text(select, 3), static_cast<LONG>(select.Int(4)),
             select.Real(5), select.IsNull(6) ? LONG{-1} : static_cast<LONG>(select.Int(6))});
    }
  } catch (const sqlite::Error& error) {
    throw DatabaseFailure(XFD_READ, error, m_strPath);
  }
}

// The path may name a file or a folder, so it is tried both ways: as a record's own folder and
// name, and as a folder that holds records.
std::vector<CBackupCatalogueDao::RecordName> CBackupCatalogueDao::RecordsAtOrBelow(std::int16_t archiveLevel,
                                                                                   std::u16string_view driveId,
                                                                                   std::u16string_view folderPath,
                                                                                   std::u16string_view fileName) {
  std::vector<RecordName> names;
  if (!m_bStoresCreated) return names;
  const LONG drive = Lookup(kDriveIdIndex).FindValue(driveId);
  if (drive == 0) return names;
  // The folder Docs and the name Notes give Docs\Notes; with an empty folder it is just Notes.
  std::u16string below(folderPath);
  if (!below.empty()) below += u'\\';
  below += fileName;
  try {
    const std::string folded = ToDatabaseText(text::FoldName(below));
    const std::string foldedFolder = ToDatabaseText(text::FoldName(folderPath.empty() ? kEmptyValueMarker : folderPath));
    const std::string foldedName = ToDatabaseText(text::FoldName(fileName));
    // The first condition finds the path's own record, the second the records directly in it, the
    // third those deeper down. The separator is part of the comparison: for docs\notes the first
    // 11 characters must be docs\notes\, so docs\notes\old matches and docs\notes2 does not.
    // Comparing with substr, not LIKE, keeps % and _ in names from acting as wildcards.
    sqlite::Statement select = connection_->Get().Prepare(
        "SELECT p.FilePath, n.Filename FROM TFileDetails d JOIN TFilePath p ON p.ID = d.FilePath "
        "JOIN TFilename n ON n.ID = d.Filename WHERE d.ArchiveLevel = ?1 AND d.DriveID = ?2 AND "
        "((p.FoldedKey = ?3 AND n.FoldedKey = ?4) OR p.FoldedKey = ?5 OR "
        "substr(p.FoldedKey, 1, length(?5) + 1) = ?5 || '\\') ORDER BY d.ID");
    select.Bind(1, std::int64_t{archiveLevel})
        .Bind(2, std::int64_t{drive})
        .Bind(3, foldedFolder)
        .Bind(4, foldedName)
        .Bind(5, folded);
    while (select.Step()) {
      RecordName name;
      name.folderPath = FromDatabaseText(select.Text(0));
      // The marker stands for an empty folder path in the table and must not reach the caller as a
      // folder name.
      if (name.folderPath == kEmptyValueMarker) name.folderPath.clear();
      name.fileName = FromDatabaseText(select.Text(1));
      names.push_back(std::move(name));
    }
  } catch (const sqlite::Error& error) {
    throw DatabaseFailure(XFD_READ, error, m_strPath);
  }
  return names;
}

}  // namespace dab::catalogue
