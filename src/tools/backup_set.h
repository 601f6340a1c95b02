#pragma once
// One handset's backup on this computer: its device name, its data path and the number of
// archive levels kept, and where its catalogue, level folders and run log lie.

#include <cstdint>
#include <string>

#include "platform/base/win_types.h"

namespace dab::tools {

struct BackupSet {
  std::u16string deviceName;
  std::u16string dataPath;  // a PC path without a trailing backslash
  WORD archiveLevels = 3;

  // <data path>\backup (the folder holding the catalogue; names compare without regard to case,
  // so it is the Backup folder of the copies).
  std::u16string CatalogueFolder() const;
  // <data path>\backup\<device>.mdb
  std::u16string CatalogueFile() const;
  // <data path>\Backup or <data path>\Archive<n>
  std::u16string LevelFolder(std::int16_t level) const;
  // <data path>\backup\<device>.log
  std::u16string RunLogFile() const;
  // True for the files of the catalogue folder that belong to the catalogue or the run log of
  // any device (<name>.mdb, its -wal, -shm and -journal, <name>.jet.mdb, <name>.log and the
  // log's temporary file): they are not copies.
  static bool IsCatalogueFolderFile(std::u16string_view name);
};

}  // namespace dab::tools
