/*
 * Takes a data folder in a fixed order: let go of another one, make the folder if asked, lock it,
 * then confine it. Lock, confinement and path are stored together at the end, so a failed Take
 * leaves none of them set.
 */
#include "platform/files/data_folder_hold.h"

namespace dab::files {
namespace {

// Makes `folder` and every missing folder above it.
DWORD MakeFolders(std::u16string_view folder) {
  DWORD status = CreateDirectory(folder);
  if (status == ERROR_SUCCESS || status == ERROR_ALREADY_EXISTS) return ERROR_SUCCESS;
  if (status != ERROR_PATH_NOT_FOUND) return status;
  const std::size_t cut = folder.find_last_of(u"\\/");
  // Stops below a root: "C:\a" is cut at 2, leaving "C:", which is not tried.
  if (cut == std::u16string_view::npos || cut == 0 || folder.substr(0, cut).ends_with(u':')) return status;
  if (DWORD parent = MakeFolders(folder.substr(0, cut))) return parent;
  status = CreateDirectory(folder);
  return status == ERROR_ALREADY_EXISTS ? ERROR_SUCCESS : status;
}

std::u16string LockFileOf(std::u16string_view dataPath) {
  std::u16string path(dataPath);
  if (path.back() != u'\\') path += u'\\';
  return path + kDataFolderLockName;
}

}  // namespace

DWORD DataFolderHold::Take(std::u16string_view dataPath, Missing missing) {
  holder_ = 0;
  // The comparison is exact, so another spelling of the held folder releases it and takes it
  // afresh.
  if (IsHeld() && dataPath == dataPath_) return ERROR_SUCCESS;
  Release();
  if (dataPath.empty()) return ERROR_PATH_NOT_FOUND;
  if (missing == Missing::kMake) {
    if (DWORD status = MakeFolders(dataPath)) return status;
  }
  FileLock lock;
  if (DWORD status = FileLock::Acquire(LockFileOf(dataPath), &lock, &holder_)) return status;
  ConfinedFolder confined;
  if (DWORD status = ConfinedFolder::Confine(dataPath, &confined)) return status;
  lock_ = std::move(lock);
  confined_ = std::move(confined);
  dataPath_ = dataPath;
  return ERROR_SUCCESS;
}

void DataFolderHold::Release() {
  confined_.Release();
  lock_.Release();
  dataPath_.clear();
}

}  // namespace dab::files
