#pragma once
// Reading a catalogue as a whole, for people: every record with its five texts and its numbers,
// and the copies of one handset file at every level. The file is opened read-only.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/win_types.h"

namespace dab::catalogue {

struct CatalogueRecord {
  LONG id = 0;
  std::u16string filename;
  std::u16string backupLocation;
  std::u16string driveId;
  std::u16string filePath;
  std::u16string fileType;
  std::int16_t archiveLevel = 0;
  char16_t driveLetter = 0;
  LONG fileSize = 0;
  double fileDate = 0.0;  // OLE Automation date
  LONG checkSum = 0;
  std::u16string devVer;

  // The handset path the record stands for: the drive letter, ":\", the folder path and the name.
  std::u16string HandsetPath() const;
};

// Which texts of each record a listing reads.
enum class RecordTexts {
  kAll,
  // Only those that name a copy and tell its kind (file name, drive identifier, folder path, file
  // type): the backup location and the software version are left empty. For a tool that reads
  // every record to find its copy (restore, verify, prune): the location, the data path itself,
  // is the longest text of a record.
  kCopies,
};

// Every record in ID order, or those of one archive level. A catalogue written on Windows (a Jet
// file) is read as it is, without migrating it. Throws XFileDetailsE (XFD_READ) when the file
// cannot be read as a catalogue, with what is wrong with it.
std::vector<CatalogueRecord> ListCatalogueRecords(const std::u16string& cataloguePath,
                                                  std::optional<std::int16_t> archiveLevel = std::nullopt,
                                                  RecordTexts texts = RecordTexts::kAll);

// The records of one handset file (matched regardless of letter case), by archive level.
std::vector<CatalogueRecord> HandsetFileHistory(const std::u16string& cataloguePath, std::u16string_view handsetPath);

}  // namespace dab::catalogue
