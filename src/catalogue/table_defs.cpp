/*
 * Composes the catalogue's schema as SQL text and runs it on the caller's connection. Small
 * helpers return column definitions whose CHECK clauses carry the value limits, and the creating
 * functions join them into STRICT tables. No transaction is opened here, so tables that must
 * appear together need one held by the caller.
 */
#include "catalogue/table_defs.h"

#include <string>

namespace dab::catalogue {
namespace {

// The upper bound makes an insert fail once IDs pass 32 bits, although SQLite itself could count
// further.
constexpr std::string_view kIdColumn =
    "ID INTEGER CONSTRAINT ID_INDEX PRIMARY KEY AUTOINCREMENT CHECK (ID BETWEEN 1 AND 2147483647)";

// A CHECK that yields NULL passes, so NULL is accepted here and in the two helpers below.
std::string LongColumn(std::string_view name) {
  const std::string n(name);
  return n + " INTEGER CHECK (" + n + " BETWEEN -2147483648 AND 2147483647)";
}

std::string ShortColumn(std::string_view name) {
  const std::string n(name);
  return n + " INTEGER CHECK (" + n + " BETWEEN -32768 AND 32767)";
}

// For DevVer and 32 this gives "DevVer TEXT CHECK (length(DevVer) BETWEEN 1 AND 32)".
std::string TextColumn(std::string_view name, int size) {
  const std::string n(name);
  return n + " TEXT CHECK (length(" + n + ") BETWEEN 1 AND " + std::to_string(size) + ")";
}

// Each statement counts as a step of the connection, so a test can fail any one of them.
void Run(sqlite::Database& db, const std::string& sql) { db.Prepare(sql).Run(); }

}  // namespace

// The name goes into the SQL unquoted, so it must be a plain identifier; an empty one makes substr
// throw.
void CreateLookupTable(sqlite::Database& db, std::string_view table) {
  const std::string name(table);
  const std::string column = name.substr(1);  // TFilename holds Filename
  Run(db, "CREATE TABLE " + name + " (" + std::string(kIdColumn) + ", " + TextColumn(column, 255) + ", " +
              LongColumn("RefCount") + ", FoldedKey TEXT NOT NULL UNIQUE) STRICT");
}

CFileDetailsTableDef::CFileDetailsTableDef(sqlite::Database& db) {
  Run(db, "CREATE TABLE TFileDetails (" + std::string(kIdColumn) + ", " + LongColumn("Filename") + ", " +
              LongColumn("BackupLocation") + ", " + ShortColumn("DriveLetter") + ", " + ShortColumn("DriveID") +
              ", " + LongColumn("FilePath") + ", FileDate REAL, " + ShortColumn("ArchiveLevel") + ", " +
              LongColumn("FileSize") + ", " + LongColumn("EPOCFileType") + ", " + LongColumn("CheckSum") + ", " +
              TextColumn("DevVer", 32) + ") STRICT");
  // Must follow the table's creation, since the index names its columns.
  CreateFileDetailsKey(db);
}

void CreateFileDetailsKey(sqlite::Database& db) {
  // Key look-ups (drive, folder path, file name, level) go through this index, and it keeps a
  // second record of one copy out.
  Run(db, "CREATE UNIQUE INDEX " + std::string(kFileDetailsKeyIndex) +
              " ON TFileDetails (DriveID, FilePath, Filename, ArchiveLevel)");
}

// IF NOT EXISTS makes repeated calls harmless, but an existing table keeps its old columns.
void CreatePendingChangeTable(sqlite::Database& db) {
  Run(db, "CREATE TABLE IF NOT EXISTS " + std::string(kPendingChangeTable) + " (" + std::string(kIdColumn) +
              ", Action INTEGER NOT NULL, PCPath TEXT NOT NULL, EPOCPath TEXT, FileType TEXT, DevVer TEXT, "
              "FileSize INTEGER, FileTime INTEGER, CheckSum INTEGER, Attributes INTEGER, Level INTEGER, "
              "Step INTEGER) STRICT");
}

}  // namespace dab::catalogue
