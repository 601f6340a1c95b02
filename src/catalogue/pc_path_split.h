#pragma once
// How a PC copy path becomes the catalogue's texts. A copy lies at
//   <DataPath>\<level folder>\<drive folder>\<folder path>\<file name>
// where the level folder is "Backup" (level 0) or "Archive" followed by the level number.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/registry/registry.h"

namespace dab::catalogue {

struct PcPathParts {
  std::u16string fileName;
  std::u16string backupLocation;  // the device's DataPath, without a trailing backslash
  std::u16string driveId;         // the drive folder
  std::u16string folderPath;      // folder names joined by backslashes; empty when there are none
  std::int16_t archiveLevel = 0;
  char16_t driveLetter = 0;       // first character of the handset path; 0 without one
};

// The device's DataPath (HKEY_CURRENT_USER\SOFTWARE\Corvanta\B417PhoneDock\EPOCDevices\<device>),
// accepted only as REG_SZ of 2 to 518 bytes of even length, without one trailing backslash;
// empty when it cannot be read.
std::u16string ReadDataPath(std::u16string_view deviceName);

// The level folder of an archive level: "Backup" for 0, "Archive" and the number above.
std::u16string LevelFolderName(std::int16_t archiveLevel);
// The PC path a record's texts stand for below `dataPath` (the join SplitPcPath takes apart):
// dataPath\<level folder>\driveId[\folderPath]\fileName.
std::u16string JoinPcPath(std::u16string_view dataPath, std::int16_t archiveLevel, std::u16string_view driveId,
                          std::u16string_view folderPath, std::u16string_view fileName);

// Splits `pcPath` below the device's DataPath (read afresh). The split relies on the path
// starting with the DataPath and a backslash: only the DataPath's length is used.
PcPathParts SplitPcPath(std::u16string_view deviceName, std::u16string_view pcPath, std::u16string_view handsetPath);
// The same split below a DataPath the caller read (as ReadDataPath gives it).
PcPathParts SplitPcPathBelow(std::u16string_view dataPath, std::u16string_view pcPath, std::u16string_view handsetPath);

// The DataPath of a device, kept while the registry stays unchanged: read again when anything
// was written to the registry since (by this process or another), when another device is asked
// for, or when the registry cannot tell. Within one transaction of the catalogue (`transaction`,
// the connection's StateSerial while one is open) only this process's own writes are looked for:
// the operations of a group split their paths below one DataPath.
class DataPathCache {
 public:
  const std::u16string& Get(std::u16string_view deviceName, std::optional<std::uint64_t> transaction = std::nullopt);

 private:
  std::u16string device_;
  std::u16string dataPath_;
  std::optional<reg::ChangeMark> mark_;
  std::optional<std::uint64_t> transaction_;
  std::uint64_t localChanges_ = 0;
};

}  // namespace dab::catalogue
