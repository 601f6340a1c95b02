/*
 * Keeps the records of backed-up copies in a database: a copy's PC path is split into an archive
 * level and a key, and CBackupCatalogueDao does the work on the tables. OpenCatalogue has to
 * succeed first; until then the record operations refuse. Database failures that arrive as
 * XFileDetailsE become a plain failed result, with the reason in lastFailure_ and a separate flag
 * for a full disk. Groups are nested transactions kept on a stack, and the reference counts
 * changed inside them are written by the outermost one alone.
 */
#include "catalogue/backup_catalogue.h"

#include "catalogue/backup_catalogue_dao.h"
#include "catalogue/copy_checksum.h"
#include "catalogue/jet_migration.h"
#include "catalogue/pc_path_split.h"
#include "catalogue/xfile_details_e.h"
#include <sqlite3.h>

#include "platform/base/text.h"
#include "platform/files/pc_files.h"
#include "platform/sqlite/transaction.h"
#include "platform/time/filetime.h"

namespace dab::catalogue {
namespace {

// The two figures by which a copy is held against its record. The zeros double as the answer for a
// copy that cannot be opened.
struct CopyFacts {
  LONG size = 0;
  double date = 0.0;
};

// The OLE date of a file time taken as local time, to the whole second; 0.0 when it cannot be
// converted.
double LocalOleDate(const FILETIME& fileTime) {
  FILETIME local{};
  SYSTEMTIME calendar{};
  double date = 0.0;
  if (!time::FileTimeToLocalFileTime(fileTime, &local) || !time::FileTimeToSystemTime(local, &calendar)) return 0.0;
  // Dates are compared with ==, and both the recorded one and the one on disk come through here:
  // 12:00:00.900 becomes 12:00:00. A change to this rounding would make existing records differ
  // from untouched copies.
  calendar.wMilliseconds = 0;
  return time::SystemTimeToVariantTime(calendar, &date) ? date : 0.0;
}

// The record's size (the low 32 bits) and date of a copy of `size` bytes last written at `lastWrite`.
CopyFacts FactsOf(std::uint64_t size, const FILETIME& lastWrite) {
  // The size is cut to 32 bits and read as signed: a copy of 3 GiB (3221225472 bytes) is recorded
  // as -1073741824 and one of exactly 4 GiB as 0. Sizes must therefore be compared after this
  // conversion, not before.
  return CopyFacts{static_cast<LONG>(static_cast<DWORD>(size)), LocalOleDate(lastWrite)};
}

// Size and date of the PC copy; 0 and 0.0 when it cannot be opened (a folder, for one).
CopyFacts ReadCopyFacts(std::u16string_view pcPath) {
  files::File file;
  if (files::File::OpenExisting(pcPath, &file) != ERROR_SUCCESS) return {};
  FILETIME lastWrite{};
  // A file that opens but does not give its times is dated now, unlike one that does not open,
  // which gets 0.0.
  if (file.GetTimes(nullptr, nullptr, &lastWrite) != ERROR_SUCCESS) lastWrite = time::GetSystemTimeAsFileTime();
  std::uint64_t size = 0;
  if (file.Size(&size) != ERROR_SUCCESS) size = 0;
  file.Close();
  return FactsOf(size, lastWrite);
}

// The key of a record: only the file name, the drive identifier and the folder path count.
FileDetailValues KeyValues(const PcPathParts& parts) {
  // The remaining fields stay empty here; AddRecord fills in the backup location and the file type
  // on top of the key.
  FileDetailValues values;
  values[kFilenameIndex] = parts.fileName;
  values[kDriveIdIndex] = parts.driveId;
  values[kFilePathIndex] = parts.folderPath;
  return values;
}

// For messages only: the conversion can lose characters, so its result must not be used to reach a
// file.
std::string Utf8(std::u16string_view text) { return text::ToUtf8Lossy(text); }

// Of the records of one copy (in ID order), the one that tells the copy on disk below
// `dataPath`: the same size and date and, where more than one has those, the copy's checksum.
// The first when none tells it: there is nothing on disk to choose by.
std::size_t RecordThatTellsTheCopy(std::u16string_view dataPath,
                                   const std::vector<CBackupCatalogueDao::SharedKeyRecord>& records) {
  // The list must not be empty. The path built from the first record stands for all of them, as
  // they describe the same copy.
  const CBackupCatalogueDao::SharedKeyRecord& first = records.front();
  const std::u16string pcPath = JoinPcPath(dataPath, first.archiveLevel, first.values[kDriveIdIndex],
                                           first.values[kFilePathIndex], first.values[kFilenameIndex]);
  const CopyFacts copy = ReadCopyFacts(pcPath);
  std::vector<std::size_t> telling;
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (records[i].fileSize == copy.size && records[i].fileDate == copy.date) telling.push_back(i);
  }
  if (telling.empty()) return 0;
  // Summing needs the content of the copy, so it is left for the case where size and date do not
  // decide. If records 0 and 2 share both and only record 2 has the checksum on disk, the answer
  // is 2; if the copy cannot be summed or no checksum agrees, it is 0.
  if (telling.size() > 1) {
    RecordChecksum sum;
    std::uint64_t bytes = 0;
    if (SumCopy(pcPath, &sum, &bytes) == ERROR_SUCCESS) {
      for (std::size_t i : telling) {
        if (records[i].checksum == sum.RecordValue()) return i;
      }
    }
  }
  return telling.front();
}

}  // namespace

// The group's savepoint, and the frame of the reference count changes made inside it (dropped
// first, as the savepoint rolls back).
struct CBackupCatalogue::Group {
  // Members are destroyed in reverse order of declaration, so frame has to stay declared after
  // transaction for the count changes to go before the rollback.
  Group(sqlite::Database& db, ReferenceChanges& references) : transaction(db), frame(&references) {}
  sqlite::Transaction transaction;
  ReferenceFrame frame;
};

// A record as GetFileRecord reads it back, with the handset path already put together, so that
// CopyFileRecord can pass it straight on to a new record.
struct CBackupCatalogue::FileRecord {
  std::u16string handsetPath;
  std::u16string fileType;
  std::int16_t archiveLevel = 0;
  LONG fileSize = 0;
  double fileDate = 0.0;
  LONG checksum = 0;
  std::u16string versionText;
};

CBackupCatalogue::CBackupCatalogue() = default;

// Groups still open are dropped uncommitted. They are popped by hand because a vector does not
// promise the order in which it destroys its elements, and here m_pDatabase is still alive for the
// rollbacks.
CBackupCatalogue::~CBackupCatalogue() {
  while (!groups_.empty()) groups_.pop_back();  // innermost first
}

// Filled in as soon as OpenCatalogue has made the database object, so the path can also be named
// after an opening that failed later on.
std::u16string CBackupCatalogue::CatalogueFile() const { return m_pDatabase ? m_pDatabase->Path() : std::u16string(); }

namespace {

// A write refused for want of room: SQLite's own answer, or the shared-memory file of the log
// that could not grow.
bool IsDiskFull(int sqliteResult) {
  // SQLite keeps the primary result in the low byte, so the mask also catches extended forms of
  // SQLITE_FULL. The second code is itself an extended one and is compared whole, as its low byte
  // says no more than I/O error.
  return (sqliteResult & 0xFF) == SQLITE_FULL || sqliteResult == SQLITE_IOERR_SHMSIZE;
}

}  // namespace

// Returns false so that callers can write "return Fail(...)". It resets the disk-full flag, so
// whoever wants the flag set has to do that after this call, as the overloads below and
// OpenCatalogue do.
bool CBackupCatalogue::Fail(std::string why) {
  lastFailure_ = std::move(why);
  lastFailureDiskFull_ = false;
  return false;
}

bool CBackupCatalogue::Fail(const XFileDetailsE& failure, std::string why) {
  Fail(std::move(why));
  lastFailureDiskFull_ = IsDiskFull(failure.m_nDatabaseResult);
  return false;
}

bool CBackupCatalogue::Fail(const sqlite::Error& error, std::string why) {
  Fail(std::move(why));
  lastFailureDiskFull_ = IsDiskFull(error.code());
  return false;
}

// Makes and hides the folder, migrates a Jet file, verifies the catalogue or creates it, then sets
// up the stores and mends the schema. m_bOpen is set last, so a failure at any step leaves the
// record operations refusing. Once open, a further call returns true at once, even for another
// folder or name.
bool CBackupCatalogue::OpenCatalogue(std::u16string_view folder, std::u16string_view name) {
  if (m_bOpen) return true;
  lastFailure_.clear();
  const DWORD made = files::CreateDirectory(folder);
  if (made != ERROR_SUCCESS && made != ERROR_ALREADY_EXISTS) {
    return Fail("the catalogue folder " + Utf8(folder) + " cannot be created (error " + std::to_string(made) +
                "); check that the data path exists and can be written");
  }
  // The result is not looked at: a folder that cannot be hidden does not keep the catalogue from
  // opening.
  files::SetFileAttributes(folder, files::FILE_ATTRIBUTE_HIDDEN);
  m_pDatabase = std::make_unique<CBackupCatalogueDao>(folder, name);
  // Done ahead of VerifyDatabase, so that the verification looks at the migrated catalogue and not
  // at the Jet file.
  if (IsJetDatabase(m_pDatabase->Path())) {
    try {
      MigrateJetCatalogue(*m_pDatabase);
    } catch (const XFileDetailsE& failure) {
      return Fail(failure, "catalogue " + Utf8(m_pDatabase->Path()) + ": " + Utf8(failure.m_strMessage));
    }
  }
  bool created = false;
  try {
    if (!m_pDatabase->VerifyDatabase()) {
      // A catalogue that cannot be read for want of room is not a damaged one.
      if (IsDiskFull(m_pDatabase->VerifyResult())) {
        Fail("the catalogue file " + Utf8(m_pDatabase->Path()) + " cannot be opened: the disk holding it is full (" +
             m_pDatabase->VerifyFailure() + ")");
        lastFailureDiskFull_ = true;
        return false;
      }
      // The attributes serve only to tell whether a file is there. Creation goes ahead when there
      // is none, or when the one there is an unfinished creation; creating over any other file
      // could cost the records in it.
      DWORD attributes = 0;
      if (files::GetFileAttributes(m_pDatabase->Path(), &attributes) == ERROR_SUCCESS &&
          !m_pDatabase->IsUnfinishedCreation()) {
        return Fail("the catalogue file " + Utf8(m_pDatabase->Path()) +
                    " exists but is not a sound catalogue (" + m_pDatabase->VerifyFailure() +
                    "); it was left as it is: repair it, or move it away to start a new catalogue");
      }
      m_pDatabase->CreateDatabase();
      created = true;
    }
    m_pDatabase->CreateStores();
    // Two records of one copy are left by an earlier version (a refused removal of the top
    // level's record followed by the move of the record below into its place); the one that
    // stays is the one that tells the copy, whatever its ID.
    const std::u16string dataPath = ReadDataPath(name);
    // For each set of records sharing a key, the callback returns the index of the one to keep.
    // The stores have to exist by now, and the data path is read directly because the catalogue
    // does not count as open yet.
    removedDuplicates_ = m_pDatabase->MendSchema(
        [&](const std::vector<CBackupCatalogueDao::SharedKeyRecord>& records) {
          return RecordThatTellsTheCopy(dataPath, records);
        });
    newToThisVersion_ = created || m_pDatabase->KeyMended();
    m_bOpen = true;
  } catch (const XFileDetailsE& failure) {
    return Fail(failure, failure.Describe());
  }
  return m_bOpen;
}

// Inside a transaction the connection's state serial goes along with the device name; outside one,
// or without an open connection, none does. The tests must stay in this order, as each relies on
// the one before it.
const std::u16string& CBackupCatalogue::DataPath(std::u16string_view deviceName) {
  std::optional<std::uint64_t> transaction;
  if (CatalogueConnection* connection = m_pDatabase ? m_pDatabase->Connection() : nullptr;
      connection != nullptr && connection->IsOpen() && connection->Get().InTransaction()) {
    transaction = connection->Get().StateSerial();
  }
  return dataPaths_.Get(deviceName, transaction);
}

// Reads size and date from the file itself, so the copy must already be in place at pcPath: if it
// cannot be opened, the record is still written, with 0 and 0.0.
bool CBackupCatalogue::AddFileRecord(std::u16string_view pcPath, std::u16string_view handsetPath,
                                     std::u16string_view deviceName, std::u16string_view fileType, LONG checksum,
                                     std::u16string_view versionText) {
  if (!m_bOpen) return Fail("the catalogue is not open");
  const CopyFacts facts = ReadCopyFacts(pcPath);
  return AddRecord(pcPath, handsetPath, deviceName, fileType, checksum, versionText, facts.size, facts.date);
}

// For a caller that already knows the size and write time: the file is not opened again. The
// figures take the same conversion as in the other overload, so the same copy gives the same
// record either way.
bool CBackupCatalogue::AddFileRecord(std::u16string_view pcPath, std::u16string_view handsetPath,
                                     std::u16string_view deviceName, std::u16string_view fileType, LONG checksum,
                                     std::u16string_view versionText, const CopyOnDisk& copy) {
  if (!m_bOpen) return Fail("the catalogue is not open");
  const CopyFacts facts = FactsOf(copy.size, copy.lastWrite);
  return AddRecord(pcPath, handsetPath, deviceName, fileType, checksum, versionText, facts.size, facts.date);
}

// Shared end of both AddFileRecord overloads, which have already made sure that the catalogue is
// open; this method does not check. Success clears lastFailure_, so that an old reason is not
// taken for a new one.
bool CBackupCatalogue::AddRecord(std::u16string_view pcPath, std::u16string_view handsetPath,
                                 std::u16string_view deviceName, std::u16string_view fileType, LONG checksum,
                                 std::u16string_view versionText, LONG size, double date) {
  const PcPathParts parts = SplitPcPathBelow(DataPath(deviceName), pcPath, handsetPath);
  FileDetailValues values = KeyValues(parts);
  values[kBackupLocationIndex] = parts.backupLocation;
  values[kFileTypeIndex] = fileType;
  try {
    m_pDatabase->AddFile(values, parts.archiveLevel, parts.driveLetter, size, date, checksum, versionText);
  } catch (const XFileDetailsE& failure) {
    return Fail(failure, failure.Describe());
  }
  lastFailure_.clear();
  return true;
}

// The record is meaningful only when this returns true; on a failed read its fields may be partly
// filled.
bool CBackupCatalogue::GetFileRecord(LONG id, FileRecord& record) {
  if (!m_bOpen) return Fail("the catalogue is not open");
  FileDetailValues values;
  char16_t driveLetter = 0;
  record.archiveLevel = 0;
  try {
    m_pDatabase->GetFile(id, values, record.archiveLevel, driveLetter, record.fileSize, record.fileDate,
                         record.checksum, record.versionText);
  } catch (const XFileDetailsE& failure) {
    return Fail(failure, failure.Describe());
  }
  // Drive letter C, folder "Music\Live" and name "a.mp3" give "C:\Music\Live\a.mp3". An empty
  // folder path means the root of the drive, and skipping it avoids a doubled backslash:
  // "C:\a.mp3".
  record.handsetPath.assign(1, driveLetter);
  record.handsetPath += u":\\";
  if (!values[kFilePathIndex].empty()) record.handsetPath += values[kFilePathIndex] + u"\\";
  record.handsetPath += values[kFilenameIndex];
  record.fileType = values[kFileTypeIndex];
  return true;
}

// Adds a second record for newPcPath with the handset path, type, checksum and version text of the
// first, which stays. Size and date are not carried over but read from the new copy, so that file
// has to be in place before this call.
bool CBackupCatalogue::CopyFileRecord(std::u16string_view deviceName, std::u16string_view pcPath,
                                      std::u16string_view newPcPath) {
  if (!m_bOpen) return Fail("the catalogue is not open");
  const PcPathParts parts = SplitPcPathBelow(DataPath(deviceName), pcPath, {});
  LONG id = 0;
  try {
    id = m_pDatabase->FindFile(KeyValues(parts), parts.archiveLevel);
  } catch (const XFileDetailsE& failure) {
    return Fail(failure, failure.Describe() + " (" + Utf8(pcPath) + ")");
  }
  if (id == 0) return Fail("no catalogue record for " + Utf8(pcPath));
  FileRecord record;
  if (!GetFileRecord(id, record)) return false;
  return AddFileRecord(newPcPath, record.handsetPath, deviceName, record.fileType, record.checksum,
                       record.versionText);
}

// Changes nothing but the archive level: from newPcPath only the level is taken, so a new folder
// or file name in it would not reach the record. Moving a copy from Backup to the same place below
// Archive1 turns level 0 into level 1.
bool CBackupCatalogue::MoveFileRecord(std::u16string_view deviceName, std::u16string_view pcPath,
                                      std::u16string_view newPcPath) {
  if (!m_bOpen) return Fail("the catalogue is not open");
  const std::u16string& dataPath = DataPath(deviceName);
  const PcPathParts parts = SplitPcPathBelow(dataPath, pcPath, {});
  const std::int16_t newLevel = SplitPcPathBelow(dataPath, newPcPath, {}).archiveLevel;
  try {
    m_pDatabase->UpdateFile(KeyValues(parts), parts.archiveLevel, std::nullopt, newLevel, 0, 0, 0.0);
  } catch (const XFileDetailsE& failure) {
    return Fail(failure, failure.Describe() + " (" + Utf8(pcPath) + ")");
  }
  lastFailure_.clear();
  return true;
}

// Returns false both when there is no record and when the database fails; the two differ only in
// the failure text.
bool CBackupCatalogue::RemoveFileRecord(std::u16string_view deviceName, std::u16string_view pcPath) {
  if (!m_bOpen) return Fail("the catalogue is not open");
  const PcPathParts parts = SplitPcPathBelow(DataPath(deviceName), pcPath, {});
  try {
    // Looked up first: on a first backup most files have no record, and that is no failure of
    // the database.
    const LONG id = m_pDatabase->FindFileIfAny(KeyValues(parts), parts.archiveLevel);
    if (id == 0) return Fail("no catalogue record for " + Utf8(pcPath));
    m_pDatabase->RemoveFileById(id);
  } catch (const XFileDetailsE& failure) {
    return Fail(failure, failure.Describe() + " (" + Utf8(pcPath) + ")");
  }
  lastFailure_.clear();
  return true;
}

// Removes all of the records or none: an exception at any id leaves the try block before Commit,
// which undoes the removals already made along with their count changes.
bool CBackupCatalogue::RemoveFileRecordsById(std::span<const LONG> ids) {
  if (!m_bOpen) return Fail("the catalogue is not open");
  try {
    sqlite::Transaction transaction(m_pDatabase->Connection()->Get());
    ReferenceFrame frame(&m_pDatabase->References());
    for (LONG id : ids) m_pDatabase->RemoveFileById(id);
    // The counts go in before Commit so that they stand or fall with the removals. Within an open
    // group this frame is not the outermost, and the writing is left to CommitGroup.
    if (frame.Outermost()) m_pDatabase->WriteReferences();
    transaction.Commit();
    // Comes after Commit, so that a commit that throws still drops the count changes.
    frame.Keep();
  } catch (const XFileDetailsE& failure) {
    return Fail(failure, failure.Describe());
  } catch (const sqlite::Error& error) {
    return Fail(error, "catalogue " + Utf8(m_pDatabase->Path()) + ": " + error.what());
  }
  lastFailure_.clear();
  return true;
}

// Holds the record against figures the caller already has, without opening the copy. Only size and
// date count: content changed under the same size and second still counts as a match.
CBackupCatalogue::RecordState CBackupCatalogue::FileRecordState(std::u16string_view deviceName,
                                                                std::u16string_view pcPath, const CopyOnDisk& copy) {
  RecordFacts facts;
  const RecordState state = RecordStateOf(deviceName, pcPath, &facts);
  if (state != RecordState::kMatchesCopy) return state;  // kNone, kRefused (nothing compared yet)
  const CopyFacts disk = FactsOf(copy.size, copy.lastWrite);
  return disk.size == facts.fileSize && disk.date == facts.fileDate ? RecordState::kMatchesCopy
                                                                    : RecordState::kDiffersFromCopy;
}

// If facts is given, it is filled whenever there is a record, also one that differs from its copy,
// and left alone for kNone and kRefused. A copy that cannot be opened compares as 0 and 0.0, so it
// matches only a record holding just those.
CBackupCatalogue::RecordState CBackupCatalogue::FileRecordState(std::u16string_view deviceName,
                                                                std::u16string_view pcPath, RecordFacts* facts) {
  RecordFacts found;
  const RecordState state = RecordStateOf(deviceName, pcPath, &found);
  if (state != RecordState::kMatchesCopy) return state;
  if (facts != nullptr) *facts = found;
  const CopyFacts copy = ReadCopyFacts(pcPath);
  return copy.size == found.fileSize && copy.date == found.fileDate ? RecordState::kMatchesCopy
                                                                    : RecordState::kDiffersFromCopy;
}

// The record of `pcPath` read into *facts: kMatchesCopy stands for "there is one" (not compared).
CBackupCatalogue::RecordState CBackupCatalogue::RecordStateOf(std::u16string_view deviceName,
                                                              std::u16string_view pcPath, RecordFacts* facts) {
  if (!m_bOpen) {
    Fail("the catalogue is not open");
    return RecordState::kRefused;
  }
  const PcPathParts parts = SplitPcPathBelow(DataPath(deviceName), pcPath, {});
  FileRecord record;
  try {
    const LONG id = m_pDatabase->FindFileIfAny(KeyValues(parts), parts.archiveLevel);
    // Having no record is an answer and not a failure, so lastFailure_ is left as it was, whereas
    // each kRefused sets it.
    if (id == 0) return RecordState::kNone;
    if (!GetFileRecord(id, record)) return RecordState::kRefused;
  } catch (const XFileDetailsE& failure) {
    Fail(failure, failure.Describe() + " (" + Utf8(pcPath) + ")");
    return RecordState::kRefused;
  }
  facts->handsetPath = record.handsetPath;
  facts->fileType = record.fileType;
  facts->versionText = record.versionText;
  facts->fileSize = record.fileSize;
  facts->fileDate = record.fileDate;
  facts->checksum = record.checksum;
  return RecordState::kMatchesCopy;
}

// Collects into a list of its own and hands it over at the end, so *records keeps its former
// content when the reading fails.
bool CBackupCatalogue::RecordsOfLevel(std::u16string_view deviceName, std::int16_t level,
                                      std::vector<LevelRecord>* records) {
  std::vector<LevelRecord> taken;
  if (!VisitRecordsOfLevel(deviceName, level, [&](LevelRecord&& record) { taken.push_back(std::move(record)); }))
    return false;
  *records = std::move(taken);
  return true;
}

// The failure can come after some records have already gone to visit, so false does not mean that
// nothing was handed out. A caller that needs all or nothing uses RecordsOfLevel.
bool CBackupCatalogue::VisitRecordsOfLevel(std::u16string_view deviceName, std::int16_t level,
                                           const std::function<void(LevelRecord&&)>& visit) {
  if (!m_bOpen) return Fail("the catalogue is not open");
  const std::u16string dataPath = DataPath(deviceName);
  try {
    m_pDatabase->VisitRecordsOfLevel(level, [&](CBackupCatalogueDao::LevelRow&& row) {
      // The path is built below the data path of now, not from the location stored with the
      // record, so it names the place where the copy is looked for today.
      visit({JoinPcPath(dataPath, level, row.driveId, row.folderPath, row.fileName), std::move(row.fileType),
             row.fileSize, row.fileDate, row.checkSum});
    });
  } catch (const XFileDetailsE& failure) {
    return Fail(failure, failure.Describe());
  }
  lastFailure_.clear();
  return true;
}

// The size on disk is cut the way the recorded one was before they are compared: a copy of 4 GiB
// and 10 bytes matches a recorded size of 10.
bool RecordTellsCopy(const LevelRecord& record, std::uint64_t size, const FILETIME& lastWrite) {
  const CopyFacts copy = FactsOf(size, lastWrite);
  return copy.size == record.fileSize && copy.date == record.fileDate;
}

// Compares the date alone; the size of 0 only fills the parameter and is not looked at.
bool RecordDatesCopy(const LevelRecord& record, const FILETIME& lastWrite) {
  return FactsOf(0, lastWrite).date == record.fileDate;
}

bool CBackupCatalogue::RecordsAtOrBelow(std::u16string_view deviceName, std::u16string_view pcPath,
                                        std::vector<std::u16string>* pcPaths) {
  if (!m_bOpen) return Fail("the catalogue is not open");
  const PcPathParts parts = SplitPcPathBelow(DataPath(deviceName), pcPath, {});
  std::vector<CBackupCatalogueDao::RecordName> names;
  try {
    names = m_pDatabase->RecordsAtOrBelow(parts.archiveLevel, parts.driveId, parts.folderPath, parts.fileName);
  } catch (const XFileDetailsE& failure) {
    return Fail(failure, failure.Describe());
  }
  // Rebuilt below the DataPath of now, as the copies are looked for there.
  std::u16string level = parts.archiveLevel == 0 ? u"Backup" : u"Archive" + text::FormatDecimal(parts.archiveLevel);
  // Level 0 lies in Backup and level 2 in Archive2, so a record with the folder "Music" and the
  // name "a.mp3" at level 2 ends in "\Archive2\", the drive identifier and "\Music\a.mp3".
  const std::u16string root = parts.backupLocation + u"\\" + level + u"\\" + parts.driveId + u"\\";
  // Emptied only once the query has worked, so a failure leaves the caller's list untouched.
  pcPaths->clear();
  for (const auto& name : names) {
    pcPaths->push_back(root + (name.folderPath.empty() ? std::u16string() : name.folderPath + u"\\") + name.fileName);
  }
  lastFailure_.clear();
  return true;
}

// Returns the id that SetPendingStep and ClearPendingChange take. 0 stands for a change that was
// not noted, with the reason in lastFailure_, and must not be passed on as an id.
LONG CBackupCatalogue::NotePendingChange(const PendingChange& change) {
  if (!m_bOpen) {
    Fail("the catalogue is not open");
    return 0;
  }
  try {
    const LONG id = m_pDatabase->PendingChanges()->AddChange(change);
    lastFailure_.clear();
    return id;
  } catch (const XFileDetailsE& failure) {
    Fail(failure, failure.Describe());
    return 0;
  }
}

bool CBackupCatalogue::SetPendingStep(LONG id, std::int64_t step) {
  if (!m_bOpen) return Fail("the catalogue is not open");
  try {
    m_pDatabase->PendingChanges()->SetStep(id, step);
  } catch (const XFileDetailsE& failure) {
    return Fail(failure, failure.Describe());
  }
  lastFailure_.clear();
  return true;
}

bool CBackupCatalogue::ClearPendingChange(LONG id) {
  if (!m_bOpen) return Fail("the catalogue is not open");
  try {
    m_pDatabase->PendingChanges()->DeleteChange(id);
  } catch (const XFileDetailsE& failure) {
    return Fail(failure, failure.Describe());
  }
  lastFailure_.clear();
  return true;
}

// No value means that the changes could not be read, an empty list that none is pending. A caller
// has to keep the two apart, or it would pass over unfinished work.
std::optional<std::vector<PendingChange>> CBackupCatalogue::PendingChanges() {
  if (!m_bOpen) {
    Fail("the catalogue is not open");
    return std::nullopt;
  }
  try {
    return m_pDatabase->PendingChanges()->Changes();
  } catch (const XFileDetailsE& failure) {
    Fail(failure, failure.Describe());
    return std::nullopt;
  }
}

bool CBackupCatalogue::MakeDurable() {
  if (!m_bOpen) return Fail("the catalogue is not open");
  // SQLite does not checkpoint from within a write transaction of the same connection, so open
  // groups have to be committed or abandoned first.
  if (!groups_.empty()) return Fail("a group of record operations is open");
  try {
    m_pDatabase->Connection()->Get().Exec("PRAGMA wal_checkpoint(FULL)");
  } catch (const sqlite::Error& error) {
    return Fail(error, std::string("the catalogue's log could not be checkpointed: ") + error.what());
  }
  return true;
}

// Groups nest: each call puts one more on the stack and needs its own CommitGroup or AbandonGroup,
// innermost first. When the savepoint cannot be set, nothing is pushed, so a failed call must not
// be paired with either.
bool CBackupCatalogue::BeginGroup() {
  if (!m_bOpen) return Fail("the catalogue is not open");
  try {
    groups_.push_back(std::make_unique<Group>(m_pDatabase->Connection()->Get(), m_pDatabase->References()));
  } catch (const sqlite::Error& error) {
    return Fail(error, std::string("a group of record operations cannot begin: ") + error.what());
  }
  return true;
}

// The group leaves the stack before anything can fail. If the commit throws, its destruction rolls
// it back, and calling AbandonGroup afterwards would hit the group around it instead.
bool CBackupCatalogue::CommitGroup() {
  if (groups_.empty()) return Fail("no group is open");
  std::unique_ptr<Group> group = std::move(groups_.back());
  groups_.pop_back();
  try {
    // The counts the group's operations changed are written with its commit, and only then.
    if (group->frame.Outermost()) m_pDatabase->WriteReferences();
    group->transaction.Commit();
    // Until this call the frame would take the count changes back when it goes, so it must not
    // move ahead of the commit.
    group->frame.Keep();
  } catch (const sqlite::Error& error) {
    return Fail(error, std::string("a group of record operations was not kept: ") + error.what());
  } catch (const XFileDetailsE& failure) {
    return Fail(failure, "a group of record operations was not kept: " + failure.Describe());
  }
  return true;
}

// Undoes the innermost group by dropping it uncommitted; the groups around it stay open and can
// still be committed. Without an open group nothing happens.
void CBackupCatalogue::AbandonGroup() {
  if (!groups_.empty()) groups_.pop_back();
}

}  // namespace dab::catalogue
