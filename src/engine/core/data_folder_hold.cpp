/*
 * Takes and gives up a session's hold on its data folder. Take makes the folder, locks the lock
 * file in it and confines the folder, working on local objects; the members are filled only after
 * the last step has succeeded, so a failed Take leaves them released.
 */
#include "engine/core/data_folder_hold.h"

#include "engine/core/pc_paths.h"

namespace dab::engine {
namespace {

// Makes `folder` and every missing folder above it.
DWORD MakeFolders(std::u16string_view folder) {
  DWORD status = files::CreateDirectory(folder);
  if (status == ERROR_SUCCESS || status == ERROR_ALREADY_EXISTS) return ERROR_SUCCESS;
  if (status != ERROR_PATH_NOT_FOUND) return status;
  const std::size_t cut = folder.find_last_of(u"\\/");
  // Ends the climb where the parent would be empty or a bare drive: "D:\x" would leave "D:", which
  // cannot be made.
  if (cut == std::u16string_view::npos || cut == 0 || folder.substr(0, cut).ends_with(u':')) return status;
  if (DWORD parent = MakeFolders(folder.substr(0, cut))) return parent;
  status = files::CreateDirectory(folder);
  return status == ERROR_ALREADY_EXISTS ? ERROR_SUCCESS : status;
}

}  // namespace

LONG DataFolderHold::Take(std::u16string_view dataPath) {
  // Reset before anything else, so that Holder() cannot report the process of an earlier refusal.
  holder_ = 0;
  if (IsHeld() && dataPath == dataPath_) return 0;
  Release();
  if (dataPath.empty()) return static_cast<LONG>(ERROR_PATH_NOT_FOUND);
  if (DWORD status = MakeFolders(dataPath)) return static_cast<LONG>(status);
  files::FileLock lock;
  if (DWORD status = files::FileLock::Acquire(JoinPath(dataPath, kDataFolderLockName), &lock, &holder_)) {
    return static_cast<LONG>(status);
  }
  files::ConfinedFolder confined;
  if (DWORD status = files::ConfinedFolder::Confine(dataPath, &confined)) return static_cast<LONG>(status);
  lock_ = std::move(lock);
  confined_ = std::move(confined);
  dataPath_ = dataPath;
  return 0;
}

void DataFolderHold::Release() {
  // Undone in the reverse order of Take: the confinement ends while the lock is still held.
  confined_.Release();
  lock_.Release();
  dataPath_.clear();
}

}  // namespace dab::engine
