/*
 * Keeps the rows of TFileDetails through prepared statements that bind by position, and turns an
 * sqlite::Error into the store's Failure with the code of the operation. The five lookup IDs
 * travel as one array whose order must match the SQL: the insert takes them as ?1 to ?5, the
 * update as ?2 to ?6, and the select returns them as columns 0 to 4. A lookup ID of 0 stands for
 * none, so the update leaves that column alone and the find methods answer 0 without asking the
 * database.
 */
#include "catalogue/file_details_store.h"

#include "catalogue/catalogue_text.h"

namespace dab::catalogue {
namespace {

// The list handed to the base class. Its order differs from kSelect's, so the column numbers in
// GetDetails do not apply to it.
constexpr std::string_view kColumns =
    "Filename, BackupLocation, DriveLetter, DriveID, FilePath, FileDate, ArchiveLevel, FileSize, EPOCFileType, "
    "CheckSum, DevVer";

// The first five columns stand in LookupIndex order because AddDetails binds refs[i] to parameter
// i + 1; moving one would store an ID under the wrong lookup.
constexpr std::string_view kInsert =
    "INSERT INTO [TFileDetails] (Filename, BackupLocation, DriveID, FilePath, EPOCFileType, DriveLetter, "
    "ArchiveLevel, FileSize, FileDate, CheckSum, DevVer) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)";

// A 0 argument keeps the stored value; the archive level is always written.
constexpr std::string_view kUpdate =
    "UPDATE [TFileDetails] SET Filename = iif(?2 = 0, Filename, ?2), "
    "BackupLocation = iif(?3 = 0, BackupLocation, ?3), DriveID = iif(?4 = 0, DriveID, ?4), "
    "FilePath = iif(?5 = 0, FilePath, ?5), EPOCFileType = iif(?6 = 0, EPOCFileType, ?6), "
    "DriveLetter = iif(?7 = 0, DriveLetter, ?7), ArchiveLevel = ?8, FileSize = iif(?9 = 0, FileSize, ?9), "
    "FileDate = iif(?10 = 0.0, FileDate, ?10) WHERE ID = ?1";

// The same update when only the archive level changes (a record moved to another level).
constexpr std::string_view kUpdateLevel = "UPDATE [TFileDetails] SET ArchiveLevel = ?2 WHERE ID = ?1";

constexpr std::string_view kSelect =
    "SELECT Filename, BackupLocation, DriveID, FilePath, EPOCFileType, DriveLetter, ArchiveLevel, FileSize, "
    "FileDate, CheckSum, DevVer FROM [TFileDetails] WHERE ID = ?1";

constexpr std::string_view kDelete = "DELETE FROM [TFileDetails] WHERE ID = ?1";

// Rows sharing a key are told apart by ID: the first one wins.
constexpr std::string_view kFind =
    "SELECT ID FROM [TFileDetails] WHERE DriveID = ?1 AND FilePath = ?2 AND Filename = ?3 AND ArchiveLevel = ?4 "
    "ORDER BY ID LIMIT 1";

// The drive letter is a character code kept in a signed 16-bit column.
std::int64_t DriveLetterColumn(char16_t letter) { return static_cast<std::int16_t>(letter); }
// Narrowing to 16 bits first undoes the sign: the code 0xFFFE is stored as -2 and comes back as
// 0xFFFE, while 'C' is 67 both ways.
char16_t DriveLetterOf(std::int64_t column) { return static_cast<char16_t>(static_cast<std::int16_t>(column)); }

}  // namespace

CFileDetailsStoreDao::CFileDetailsStoreDao(std::shared_ptr<CatalogueConnection> connection)
    : CBackupBaseStoreDao(std::move(connection), "TFileDetails", kColumns) {}

LONG CFileDetailsStoreDao::AddDetails(const FileDetailRefs& refs, std::int16_t archiveLevel, char16_t driveLetter,
                                      LONG fileSize, double fileDate, LONG checksum,
                                      std::u16string_view versionText) {
  try {
    sqlite::Statement insert = Db().Prepare(kInsert);
    for (std::size_t i = 0; i < kLookupCount; ++i) insert.Bind(static_cast<int>(i) + 1, std::int64_t{refs[i]});
    insert.Bind(6, DriveLetterColumn(driveLetter))
        .Bind(7, std::int64_t{archiveLevel})
        .Bind(8, std::int64_t{fileSize})
        .Bind(9, fileDate)
        .Bind(10, std::int64_t{checksum});
    if (versionText.empty()) {
      insert.BindNull(11);
    } else {
      // An unpaired surrogate makes ToDatabaseText throw sqlite::Error, so a bad version text ends
      // in XFD_ADD before the insert has run.
      insert.Bind(11, ToDatabaseText(versionText));
    }
    insert.Run();
    // This is the connection's latest rowid, so it must be read before another insert runs on the
    // same connection.
    return static_cast<LONG>(Db().LastInsertId());
  } catch (const sqlite::Error& error) {
    throw Failure(XFD_ADD, error);
  }
}

void CFileDetailsStoreDao::UpdateDetails(LONG id, const FileDetailRefs& refs, std::int16_t archiveLevel,
                                         char16_t driveLetter, LONG fileSize, double fileDate) {
  if (id == 0) throw Failure(XFD_UPDATE);
  try {
    // FileDetailRefs{} is five zeros, so the comparison asks whether no lookup changes. Since 0
    // means keep, a caller cannot use this method to set a stored size or date back to 0.
    const bool levelOnly = refs == FileDetailRefs{} && driveLetter == 0 && fileSize == 0 && fileDate == 0.0;
    if (levelOnly) {
      Db().Prepare(kUpdateLevel).Bind(1, std::int64_t{id}).Bind(2, std::int64_t{archiveLevel}).Run();
      // An UPDATE that matches no row still succeeds in SQLite, so only the change count reveals
      // an unknown ID. Matched rows count even when the new level equals the old one.
      if (Db().Changes() == 0) throw Failure(XFD_UPDATE);
      return;
    }
    sqlite::Statement update = Db().Prepare(kUpdate);
    update.Bind(1, std::int64_t{id});
    // ?1 is the row's ID, so refs[i] goes to parameter i + 2: the file type, at index 4, lands on
    // ?6.
    for (std::size_t i = 0; i < kLookupCount; ++i) update.Bind(static_cast<int>(i) + 2, std::int64_t{refs[i]});
    update.Bind(7, DriveLetterColumn(driveLetter))
        .Bind(8, std::int64_t{archiveLevel})
        .Bind(9, std::int64_t{fileSize})
        .Bind(10, fileDate)
        .Run();
    if (Db().Changes() == 0) throw Failure(XFD_UPDATE);
  } catch (const sqlite::Error& error) {
    throw Failure(XFD_UPDATE, error);
  }
}

bool CFileDetailsStoreDao::GetDetails(LONG id, FileDetailRefs& refs, std::int16_t& archiveLevel,
                                      char16_t& driveLetter, LONG& fileSize, double& fileDate, LONG& checksum,
                                      std::u16string& versionText) {
  try {
    sqlite::Statement select = Db().Prepare(kSelect);
    select.Bind(1, std::int64_t{id});
    if (!select.Step()) return false;
    for (std::size_t i = 0; i < kLookupCount; ++i) refs[i] = static_cast<LONG>(select.Int(static_cast<int>(i)));
    driveLetter = DriveLetterOf(select.Int(5));
    archiveLevel = static_cast<std::int16_t>(select.Int(6));
    fileSize = static_cast<LONG>(select.Int(7));
    fileDate = select.Real(8);
    checksum = static_cast<LONG>(select.Int(9));
    versionText = select.IsNull(10) ? std::u16string() : FromDatabaseText(select.Text(10));
    return true;
  } catch (const sqlite::Error& error) {
    throw Failure(XFD_READ, error);
  }
}

void CFileDetailsStoreDao::DeleteDetails(LONG id) {
  try {
    // The change count is not asked for here, unlike in UpdateDetails, so deleting the same ID
    // twice succeeds both times.
    Db().Prepare(kDelete).Bind(1, std::int64_t{id}).Run();
  } catch (const sqlite::Error& error) {
    throw Failure(XFD_DELETE, error);
  }
}

LONG CFileDetailsStoreDao::FindDetails(LONG filenameId, LONG driveId, LONG filePathId, std::int16_t archiveLevel) {
  // FindDetailsIfAny answers 0 both for a zero ID and for a missing row. Testing for zero IDs here
  // first keeps the two apart: without it a zero ID would throw XFD_FIND.
  if (filenameId == 0 || driveId == 0 || filePathId == 0) return 0;
  const LONG id = FindDetailsIfAny(filenameId, driveId, filePathId, archiveLevel);
  if (id == 0) throw Failure(XFD_FIND);
  return id;
}

LONG CFileDetailsStoreDao::FindDetailsIfAny(LONG filenameId, LONG driveId, LONG filePathId,
                                            std::int16_t archiveLevel) {
  if (filenameId == 0 || driveId == 0 || filePathId == 0) return 0;
  try {
    sqlite::Statement find = Db().Prepare(kFind);
    // The binding follows kFind's order, drive, path, filename, and not the order of this method's
    // parameters.
    find.Bind(1, std::int64_t{driveId})
        .Bind(2, std::int64_t{filePathId})
        .Bind(3, std::int64_t{filenameId})
        .Bind(4, std::int64_t{archiveLevel});
    return find.Step() ? static_cast<LONG>(find.Int(0)) : 0;
  } catch (const sqlite::Error& error) {
    throw Failure(XFD_FIND, error);
  }
}

}  // namespace dab::catalogue
