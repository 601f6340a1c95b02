/*
 * Reads a catalogue into CatalogueRecord values by one of two routes, chosen by the file's format.
 * A Jet file is read whole into rows, whose lookup IDs are resolved here through maps; any other
 * file is opened read-only as SQLite, where the joins resolve them. Both routes give the same
 * shape: ID order, empty text where a lookup row is absent, and XFileDetailsE with XFD_READ when
 * reading fails. The history of one handset file is a filter over the full listing, so it costs a
 * read of every record.
 */
#include "catalogue/catalogue_listing.h"

#include <algorithm>
#include <array>
#include <map>

#include "catalogue/catalogue_connection.h"
#include "catalogue/jet_catalogue_reader.h"
#include "catalogue/jet_migration.h"
#include "catalogue/catalogue_text.h"
#include "catalogue/xfile_details_e.h"
#include "platform/base/text.h"

namespace dab::catalogue {
namespace {

// LEFT JOIN keeps a record whose lookup row is gone; an inner join would drop it from the listing.
// The column order is the one RecordOf reads by position, so a change here must be made there and
// in kCopyRecords, whose NULLs hold places 2 and 11.
constexpr std::string_view kAllRecords =
    "SELECT d.ID, f.Filename, b.BackupLocation, r.DriveID, p.FilePath, t.FileType, d.ArchiveLevel, d.DriveLetter, "
    "d.FileSize, d.FileDate, d.CheckSum, d.DevVer FROM TFileDetails d "
    "LEFT JOIN TFilename f ON f.ID = d.Filename LEFT JOIN TBackupLocation b ON b.ID = d.BackupLocation "
    "LEFT JOIN TDriveID r ON r.ID = d.DriveID LEFT JOIN TFilePath p ON p.ID = d.FilePath "
    "LEFT JOIN TFileType t ON t.ID = d.EPOCFileType WHERE ?1 IS NULL OR d.ArchiveLevel = ?1 ORDER BY d.ID";

// The same without the backup location and the software version (RecordTexts::kCopies).
constexpr std::string_view kCopyRecords =
    "SELECT d.ID, f.Filename, NULL, r.DriveID, p.FilePath, t.FileType, d.ArchiveLevel, d.DriveLetter, "
    "d.FileSize, d.FileDate, d.CheckSum, NULL FROM TFileDetails d "
    "LEFT JOIN TFilename f ON f.ID = d.Filename "
    "LEFT JOIN TDriveID r ON r.ID = d.DriveID LEFT JOIN TFilePath p ON p.ID = d.FilePath "
    "LEFT JOIN TFileType t ON t.ID = d.EPOCFileType WHERE ?1 IS NULL OR d.ArchiveLevel = ?1 ORDER BY d.ID";

// NULL comes from an unmatched join, a NULL text or a column the query left out. The marker that
// stands for an empty value in the tables also becomes empty, so callers never see it.
std::u16string LookupText(const sqlite::Statement& row, int column) {
  if (row.IsNull(column)) return {};
  std::u16string text = FromDatabaseText(row.Text(column));
  return text == kEmptyValueMarker ? std::u16string() : text;
}

CatalogueRecord RecordOf(const sqlite::Statement& row) {
  CatalogueRecord record;
  record.id = static_cast<LONG>(row.Int(0));
  record.filename = LookupText(row, 1);
  record.backupLocation = LookupText(row, 2);
  record.driveId = LookupText(row, 3);
  record.filePath = LookupText(row, 4);
  record.fileType = LookupText(row, 5);
  record.archiveLevel = static_cast<std::int16_t>(row.Int(6));
  // Going through 16 bits signed keeps the low 16 bits, so a negative stored number maps to one
  // code unit: -1 gives 0xFFFF.
  record.driveLetter = static_cast<char16_t>(static_cast<std::int16_t>(row.Int(7)));
  record.fileSize = static_cast<LONG>(row.Int(8));
  record.fileDate = row.Real(9);
  record.checkSum = static_cast<LONG>(row.Int(10));
  record.devVer = row.IsNull(11) ? std::u16string() : FromDatabaseText(row.Text(11));
  return record;
}

// Any value that isn't an integer, a null included, counts as 0.
LONG Whole(const JetValue& value) {
  const auto* number = std::get_if<std::int64_t>(&value);
  return number != nullptr ? static_cast<LONG>(*number) : 0;
}

// The counterpart of LookupText for Jet rows.
std::u16string Shown(const std::optional<std::u16string>& text) {
  return !text || *text == kEmptyValueMarker ? std::u16string() : *text;
}

// The records of a Jet catalogue's rows, as the SQLite query gives them.
std::vector<CatalogueRecord> RecordsOfRows(const CatalogueRows& rows, std::optional<std::int16_t> archiveLevel,
                                           RecordTexts wanted) {
  const bool all = wanted == RecordTexts::kAll;
  std::array<std::map<LONG, std::u16string>, kLookupCount> texts;
  // emplace keeps the first row when an ID occurs twice.
  for (std::size_t i = 0; i < kLookupCount; ++i)
    for (const LookupRow& row : rows.lookups[i]) texts[i].emplace(row.id, Shown(row.text));
  // An ID without a lookup row gives empty text, as the LEFT JOINs do.
  const auto text = [&](std::size_t index, const JetValue& id) {
    auto found = texts[index].find(Whole(id));
    return found == texts[index].end() ? std::u16string() : found->second;
  };
  std::vector<CatalogueRecord> records;
  for (const auto& [id, values] : rows.details) {
    // The fixed indexes 0 to 10 below are valid only for a row of exactly this length; others are
    // skipped.
    if (values.size() != kDetailsValueCount) continue;
    CatalogueRecord record;
    record.id = id;
    record.filename = text(kFilenameIndex, values[0]);
    if (all) record.backupLocation = text(kBackupLocationIndex, values[1]);
    record.driveLetter = static_cast<char16_t>(static_cast<std::int16_t>(Whole(values[2])));
    record.driveId = text(kDriveIdIndex, values[3]);
    record.filePath = text(kFilePathIndex, values[4]);
    if (const auto* date = std::get_if<double>(&values[5])) record.fileDate = *date;
    record.archiveLevel = static_cast<std::int16_t>(Whole(values[6]));
    record.fileSize = Whole(values[7]);
    record.fileType = text(kFileTypeIndex, values[8]);
    record.checkSum = Whole(values[9]);
    if (const auto* version = std::get_if<std::string>(&values[10]); version && all)
      record.devVer = text::FromUtf8(*version);
    if (!archiveLevel || record.archiveLevel == *archiveLevel) records.push_back(std::move(record));
  }
  // The rows' order is not relied on; sorting matches the query's ORDER BY.
  std::sort(records.begin(), records.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
  return records;
}

}  // namespace

// With drive letter C, folder path Data\Docs and name a.txt this gives C:\Data\Docs\a.txt; with an
// empty folder path, C:\a.txt, without a doubled backslash.
std::u16string CatalogueRecord::HandsetPath() const {
  std::u16string path(1, driveLetter);
  path += u":\\";
  if (!filePath.empty()) path += filePath + u"\\";
  return path + filename;
}

std::vector<CatalogueRecord> ListCatalogueRecords(const std::u16string& cataloguePath,
                                                  std::optional<std::int16_t> archiveLevel, RecordTexts texts) {
  if (IsJetDatabase(cataloguePath)) {
    try {
      // CatalogueHostPath throws sqlite::Error for a path it cannot map, hence the second handler
      // on the Jet route.
      return RecordsOfRows(ReadJetCatalogue(CatalogueHostPath(cataloguePath)), archiveLevel, texts);
    } catch (const JetError& error) {
      throw XFileDetailsE(XFD_READ, text::FromUtf8(DescribeRefusedJetFile(error.what())), cataloguePath);
    } catch (const sqlite::Error& error) {
      throw XFileDetailsE(XFD_READ, FromDatabaseText(error.what()), cataloguePath);
    }
  }
  try {
    auto database = OpenCatalogueFile(cataloguePath, sqlite::Database::OpenMode::ReadOnly);
    sqlite::Statement rows = database->Prepare(texts == RecordTexts::kAll ? kAllRecords : kCopyRecords);
    // Left unbound, the parameter is NULL in SQLite, and the query's "?1 IS NULL" then lets every
    // level through.
    if (archiveLevel) rows.Bind(1, std::int64_t{*archiveLevel});
    std::vector<CatalogueRecord> records;
    while (rows.Step()) records.push_back(RecordOf(rows));
    return records;
  } catch (const sqlite::Error& error) {
    throw XFileDetailsE(XFD_READ, FromDatabaseText(error.what()), cataloguePath);
  }
}

std::vector<CatalogueRecord> HandsetFileHistory(const std::u16string& cataloguePath, std::u16string_view handsetPath) {
  std::vector<CatalogueRecord> history = ListCatalogueRecords(cataloguePath);
  std::erase_if(history, [&](const CatalogueRecord& r) { return !text::NameIEquals(r.HandsetPath(), handsetPath); });
  // Stable, so records of equal level stay in ID order: IDs 5, 6, 7 at levels 2, 0, 0 come out as
  // 6, 7, 5.
  std::stable_sort(history.begin(), history.end(),
                   [](const CatalogueRecord& a, const CatalogueRecord& b) { return a.archiveLevel < b.archiveLevel; });
  return history;
}

}  // namespace dab::catalogue
