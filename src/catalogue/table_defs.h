#pragma once
// The catalogue's six tables and the classes that create them. Each table-definition class does
// its work in its constructor: given the open catalogue database, it leaves its table created.
// Database errors reach the caller as sqlite::Error.
//
// Every table has an auto-increment ID above 0 that is never given out again (ID_INDEX, the
// primary key). Types are enforced by the database: long columns hold 32-bit signed values,
// 16-bit columns -32768..32767, date columns OLE Automation dates, texts 1 to 255 characters
// (DevVer 1 to 32) and never the empty string. A lookup table also keeps the folded form of its
// text (FoldedKey, unique), through which texts are matched regardless of letter case.

#include <array>
#include <string_view>

#include "platform/sqlite/database.h"

namespace dab::catalogue {

// The six tables in the order in which a catalogue is created.
inline constexpr std::array<std::string_view, 6> kCatalogueTables = {
    "TFileDetails", "TBackupLocation", "TDriveID", "TFilename", "TFilePath", "TFileType"};

// The key of TFileDetails: drive, folder path, file name and level, one record each.
inline constexpr std::string_view kFileDetailsKeyIndex = "TFileDetails_Key";
void CreateFileDetailsKey(sqlite::Database& db);

// Beside the six tables: the changes of the copies on disk that are under way, each noted before
// its file operation and cleared with the record operations that follow it (TPendingChange).
// Made when a catalogue is opened for a run; never part of a new file's six tables.
inline constexpr std::string_view kPendingChangeTable = "TPendingChange";
void CreatePendingChangeTable(sqlite::Database& db);

// Lookup tables and their text columns share their name.
void CreateLookupTable(sqlite::Database& db, std::string_view table);

class CFileDetailsTableDef {
 public:
  explicit CFileDetailsTableDef(sqlite::Database& db);
};

class CBackupLocationTableDef {
 public:
  explicit CBackupLocationTableDef(sqlite::Database& db) { CreateLookupTable(db, "TBackupLocation"); }
};

class CDriveIDTableDef {
 public:
  explicit CDriveIDTableDef(sqlite::Database& db) { CreateLookupTable(db, "TDriveID"); }
};

class CFilenameTableDef {
 public:
  explicit CFilenameTableDef(sqlite::Database& db) { CreateLookupTable(db, "TFilename"); }
};

class CFilePathTableDef {
 public:
  explicit CFilePathTableDef(sqlite::Database& db) { CreateLookupTable(db, "TFilePath"); }
};

class CFileTypeTableDef {
 public:
  explicit CFileTypeTableDef(sqlite::Database& db) { CreateLookupTable(db, "TFileType"); }
};

}  // namespace dab::catalogue

namespace dab::catalogue {

// The longest texts the catalogue keeps, in characters: a lookup text, and a version text.
inline constexpr std::size_t kLookupTextSize = 255;
inline constexpr std::size_t kVersionTextSize = 32;

}  // namespace dab::catalogue
