/*
 * Claims a data folder in three steps: make it if asked, lock a file inside it, then confine it.
 * The lock file lies in the folder, so the folder has to exist first. Missing folders are made
 * from the top down by recursion.
 */
#include "platform/files/data_folder_hold.h"

namespace dab::files {
namespace {

// The folder holding `folder`; empty for a root.
std::u16string_view ParentOfFolder(std::u16string_view folder) {
  while (folder.size() > 1 && (folder.back() == u'\\' || folder.back() == u'/')) folder.remove_suffix(1);
  const std::size_t cut = folder.find_last_of(u"\\/");
  // For "C:\data" the cut is 2 and "C:" remains, which counts as having no parent; "C:\data\x"
  // gives "C:\data".
  if (cut == std::u16string_view::npos || cut == 0 || folder.substr(0, cut).ends_with(u':')) return {};
  return folder.substr(0, cut);
}

}  // namespace

DWORD MakeFolders(std::u16string_view folder) {
  DWORD status = CreateDirectory(folder);
  if (status == ERROR_SUCCESS) {
    // Syncing the parent makes the new folder's entry durable.
    if (const std::u16string_view parent = ParentOfFolder(folder); !parent.empty()) return FlushFolder(parent);
    return ERROR_SUCCESS;
  }
  if (status == ERROR_ALREADY_EXISTS) return ERROR_SUCCESS;
  if (status != ERROR_PATH_NOT_FOUND) return status;
  const std::u16string_view parent = ParentOfFolder(folder);
  if (parent.empty()) return status;
  if (DWORD made = MakeFolders(parent)) return made;
  status = CreateDirectory(folder);
  if (status == ERROR_SUCCESS) return FlushFolder(parent);
  return status == ERROR_ALREADY_EXISTS ? ERROR_SUCCESS : status;
}

namespace {

std::u16string LockFileOf(std::u16string_view dataPath) {
  std::u16string path(dataPath);
  // Needs a non-empty path, which Take checks first.
  if (path.back() != u'\\') path += u'\\';
  return path + kDataFolderLockName;
}

}  // namespace

DWORD DataFolderHold::Take(std::u16string_view dataPath, Missing missing) {
  holder_ = 0;
  if (IsHeld() && dataPath == dataPath_) return ERROR_SUCCESS;
  // The old hold goes before the new one is tried, so a failure below leaves nothing held.
  Release();
  if (dataPath.empty()) return ERROR_PATH_NOT_FOUND;
  if (missing == Missing::kMake) {
    if (DWORD status = MakeFolders(dataPath)) return status;
  }
  FileLock lock;
  if (DWORD status = FileLock::Acquire(LockFileOf(dataPath), &lock, &holder_)) return status;
  ConfinedFolder confined;
  if (DWORD status = ConfinedFolder::Confine(dataPath, &confined)) return status;
  // Members change only once both steps succeeded.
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
