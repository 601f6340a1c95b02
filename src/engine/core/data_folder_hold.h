#pragma once
// The data folder belongs to one session at a time. From ScanDevice to the end of the session
// (ClearSession, or the engine's end) the engine holds an exclusive kernel lock on the folder's
// lock file, which the kernel drops when the process dies however it dies, and confines the
// folder: no step reads, writes or deletes through a symbolic link in it. A second session on the
// same folder is refused at once with ERROR_LOCK_VIOLATION and changes nothing.
//
// The lock is one per data folder: two handsets whose data paths name one folder share its Backup
// folder, so they must not run at once either.

#include <string>
#include <string_view>

#include "platform/base/win_types.h"
#include "platform/files/pc_files.h"

namespace dab::engine {

// In the data folder itself: never deleted, and its presence means nothing (only the lock does).
inline constexpr char16_t kDataFolderLockName[] = u"dabackup.lock";

class DataFolderHold {
 public:
  // 0 when this session holds `dataPath` (already, or now: the folder is made when missing);
  // ERROR_LOCK_VIOLATION when another session holds it (its process id in Holder()); another
  // Win32 error when the folder cannot be made or locked. Holding another folder, it lets that
  // one go first.
  LONG Take(std::u16string_view dataPath);
  void Release();
  bool IsHeld() const { return lock_.IsHeld(); }
  // The process that held the folder when Take was last refused (0 when unknown or not refused).
  DWORD Holder() const { return holder_; }

 private:
  std::u16string dataPath_;
  files::FileLock lock_;
  files::ConfinedFolder confined_;
  DWORD holder_ = 0;
};

}  // namespace dab::engine
