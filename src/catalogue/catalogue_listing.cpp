#include "catalogue/catalogue_listing.h"

#include <algorithm>

#include "catalogue/catalogue_connection.h"
#include "catalogue/catalogue_text.h"
#include "catalogue/xfile_details_e.h"
#include "platform/base/text.h"

namespace dab::catalogue {
namespace {

constexpr std::string_view kAllRecords =
    "SELECT d.ID, f.Filename, b.BackupLocation, r.DriveID, p.FilePath, t.FileType, d.ArchiveLevel, d.DriveLetter, "
    "d.FileSize, d.FileDate, d.CheckSum, d.DevVer FROM TFileDetails d "
    "LEFT JOIN TFilename f ON f.ID = d.Filename LEFT JOIN TBackupLocation b ON b.ID = d.BackupLocation "
    "LEFT JOIN TDriveID r ON r.ID = d.DriveID LEFT JOIN TFilePath p ON p.ID = d.FilePath "
    "LEFT JOIN TFileType t ON t.ID = d.EPOCFileType WHERE ?1 IS NULL OR d.ArchiveLevel = ?1 ORDER BY d.ID";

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
  record.driveLetter = static_cast<char16_t>(static_cast<std::int16_t>(row.Int(7)));
  record.fileSize = static_cast<LONG>(row.Int(8));
  record.fileDate = row.Real(9);
  record.checkSum = static_cast<LONG>(row.Int(10));
  record.devVer = row.IsNull(11) ? std::u16string() : FromDatabaseText(row.Text(11));
  return record;
}

}  // namespace

std::u16string CatalogueRecord::HandsetPath() const {
  std::u16string path(1, driveLetter);
  path += u":\\";
  if (!filePath.empty()) path += filePath + u"\\";
  return path + filename;
}

std::vector<CatalogueRecord> ListCatalogueRecords(const std::u16string& cataloguePath,
                                                  std::optional<std::int16_t> archiveLevel) {
  try {
    auto database = OpenCatalogueFile(cataloguePath, sqlite::Database::OpenMode::ReadOnly);
    sqlite::Statement rows = database->Prepare(kAllRecords);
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
  std::stable_sort(history.begin(), history.end(),
                   [](const CatalogueRecord& a, const CatalogueRecord& b) { return a.archiveLevel < b.archiveLevel; });
  return history;
}

}  // namespace dab::catalogue
