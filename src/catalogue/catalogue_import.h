#pragma once
// Copying the rows of a catalogue into a new catalogue file, keeping IDs, counts and values: how
// a catalogue written on Windows comes over. Lookup texts that match regardless of letter case
// become one row (the first by ID), holding the references of all of them.

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/file_details_store.h"
#include "catalogue/jet_reader.h"
#include "platform/sqlite/database.h"

namespace dab::catalogue {

struct LookupRow {
  LONG id = 0;
  std::optional<std::u16string> text;  // no text is read as the empty value
  LONG refCount = 0;
};

// Every row of the six tables. Details rows hold the columns of TFileDetails after ID, in order:
// Filename, BackupLocation, DriveLetter, DriveID, FilePath, FileDate, ArchiveLevel, FileSize,
// EPOCFileType, CheckSum, DevVer.
inline constexpr std::size_t kDetailsValueCount = 11;
struct CatalogueRows {
  std::array<std::vector<LookupRow>, kLookupCount> lookups;  // by LookupIndex
  std::vector<std::pair<LONG, JetRow>> details;              // ID and the other columns
  // The last ID each table handed out (its AutoNumber counter; 0 when unknown): IDs of rows
  // deleted before the migration are not given out again.
  std::array<LONG, kLookupCount> lastLookupIds{};
  LONG lastDetailsId = 0;
};

// The lookup tables by LookupIndex.
inline constexpr const char* kLookupTableNames[kLookupCount] = {"TFilename", "TBackupLocation", "TDriveID",
                                                                "TFilePath", "TFileType"};

// The rows of the six tables of a Jet catalogue, read in this process (the bounded reader of
// jet_catalogue_reader.h runs it in a child). Throws JetError when the file is no catalogue.
CatalogueRows ReadJetCatalogueRows(JetDatabase& jet);

// Inserts the rows into the empty tables of `database`, within the caller's transaction, and
// sets the ID counters. Of records that stand for one copy at one level, the first by ID stays
// and the others give back their references; their number is returned. Throws sqlite::Error when
// the database refuses a row (a value that does not fit its column).
LONG ImportCatalogueRows(sqlite::Database& database, const CatalogueRows& rows);

}  // namespace dab::catalogue
