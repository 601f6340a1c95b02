#pragma once
// The data folder belongs to one run at a time. A tool that reads or changes it takes the same
// kernel lock the engine takes for a session (on the lock file in the data folder, dropped by the
// kernel when the process dies) and confines the folder as the engine does, so that nothing is
// read, written or deleted through a symbolic link in it. A backup that runs meanwhile is
// refused, and a tool that finds a backup running is refused in the same way.

#include <string>

#include "platform/files/pc_files.h"
#include "tools/backup_set.h"

namespace dab::tools {

// The engine's own name for the lock file, in the data folder itself.
inline constexpr char16_t kDataFolderLockName[] = u"dabackup.lock";

class DataFolderHold {
 public:
  // 0 when this process holds the data folder now; ERROR_LOCK_VIOLATION (33) when another run
  // holds it (its process id in Holder(), 0 when that cannot be told); another Win32 error when
  // the folder cannot be locked or confined.
  DWORD Take(const BackupSet& set);
  DWORD Holder() const { return holder_; }

 private:
  files::FileLock lock_;
  files::ConfinedFolder confined_;
  DWORD holder_ = 0;
};

}  // namespace dab::tools
