#pragma once
// A data folder belongs to one run at a time. Whoever works on it (a backup session, a tool that
// reads or changes the copies) holds an exclusive kernel lock on the lock file in the folder,
// which the kernel drops when the process dies however it dies, and confines the folder, so that
// nothing is read, written or deleted through a symbolic link in it. A second holder is refused
// at once with ERROR_LOCK_VIOLATION and changes nothing.
//
// The lock is one per data folder: two handsets whose data paths name one folder share its Backup
// folder, so they must not run at once either.

#include <string>
#include <string_view>

#include "platform/base/win_types.h"
#include "platform/files/pc_files.h"

namespace dab::files {

// In the data folder itself: never deleted, and its presence means nothing (only the lock does).
inline constexpr char16_t kDataFolderLockName[] = u"dabackup.lock";

class DataFolderHold {
 public:
  enum class Missing { kRefuse, kMake };

  // 0 when this process holds `dataPath` (already, or now); ERROR_LOCK_VIOLATION when another
  // holds it (its process id in Holder()); ERROR_PATH_NOT_FOUND for an empty path; another Win32
  // error when the folder cannot be made, locked or confined. With Missing::kMake a missing folder
  // (and the folders above it) is made first. Holding another folder, it lets that one go first.
  DWORD Take(std::u16string_view dataPath, Missing missing);
  void Release();
  bool IsHeld() const { return lock_.IsHeld(); }
  // The process that held the folder when Take was last refused (0 when unknown or not refused).
  DWORD Holder() const { return holder_; }

 private:
  std::u16string dataPath_;
  FileLock lock_;
  ConfinedFolder confined_;
  DWORD holder_ = 0;
};

}  // namespace dab::files
