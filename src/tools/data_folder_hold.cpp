/*
 * Takes the lock on the data folder first and confines the folder second.
 */
#include "tools/data_folder_hold.h"

namespace dab::tools {

DWORD DataFolderHold::Take(const BackupSet& set) {
  holder_ = 0;
  std::u16string lockFile = set.dataPath;
  if (lockFile.empty() || lockFile.back() != u'\\') lockFile += u'\\';
  lockFile += kDataFolderLockName;
  files::FileLock lock;
  if (DWORD status = files::FileLock::Acquire(lockFile, &lock, &holder_)) return status;
  files::ConfinedFolder confined;
  if (DWORD status = files::ConfinedFolder::Confine(set.dataPath, &confined)) return status;
  // The members are replaced only after both steps succeed, so a failed Take leaves them as they
  // were.
  lock_ = std::move(lock);
  confined_ = std::move(confined);
  return ERROR_SUCCESS;
}

}  // namespace dab::tools
