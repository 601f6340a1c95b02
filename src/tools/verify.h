#pragma once
// Checks a backup on the disk against its catalogue, reading and changing nothing else: every
// record has its copy at its level, of the recorded kind, size and checksum; every file below
// Backup and the archive folders, and every empty folder, has exactly one record; no partial file
// of an interrupted transfer is left; no level lies above the number kept.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/catalogue_listing.h"
#include "tools/backup_set.h"

namespace dab::tools {

struct Finding {
  enum class Kind {
    kChanged,      // the copy is not what its record says (size, checksum, kind)
    kMissing,      // a record without its copy
    kUnrecorded,   // a file (or an empty folder) without a record
    kDuplicate,    // more than one record for one copy
    kPartial,      // a file an interrupted transfer or copy left
    kAboveLevels,  // an archive level above the number kept ('dabackup prune' removes it)
    kUnusable,     // a record whose names would leave the data folder, or a name the disk cannot map
    kLink,         // a symbolic link, which the data folder never holds
    kStray,        // a file in a level folder outside every drive folder
  };
  Kind kind;
  std::int16_t level = 0;
  std::u16string pcPath;       // the copy, the file or the folder
  std::u16string handsetPath;  // of the record, when there is one
  std::string detail;          // "checksum 294 recorded, 301 found", ...
  LONG recordId = 0;
};

// "changed", "missing", "unrecorded", "duplicate", "partial", "above-levels", "unusable", "link",
// "stray": the kinds as scripts see them.
const char* KindName(Finding::Kind kind);

struct VerifyReport {
  std::vector<std::int16_t> levels;  // the levels looked at
  std::size_t records = 0;           // records checked
  std::size_t files = 0;             // files found on the disk
  std::size_t folders = 0;           // folders found on the disk
  std::uint64_t bytesRead = 0;
  std::vector<Finding> findings;
  bool Holds() const { return findings.empty(); }
};

// Progress: bytes read so far, bytes to read in all, the copy being read.
using VerifyProgress = std::function<void(std::uint64_t done, std::uint64_t total, const std::u16string& pcPath)>;

// `records` are every record of the catalogue; with `level`, only that level is checked.
VerifyReport Verify(const BackupSet& set, const std::vector<catalogue::CatalogueRecord>& records,
                    std::optional<std::int16_t> level = std::nullopt, const VerifyProgress& progress = {});

// The level of a level folder's name ("Backup" 0, "Archive2" 2, case ignored), or nothing.
std::optional<std::int16_t> LevelOfFolderName(std::u16string_view name);
// The levels whose folders exist below the data path, in order.
std::vector<std::int16_t> LevelFoldersOnDisk(const BackupSet& set);

}  // namespace dab::tools
