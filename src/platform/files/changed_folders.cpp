#include "platform/files/changed_folders.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/files/pc_files.h"

namespace dab::files {
namespace {

std::mutex mutex;
std::vector<std::filesystem::path> order;  // first noted first
std::unordered_set<std::string> noted;

// fsync of a folder: what makes the entries made, renamed or removed in it durable.
DWORD SyncFolder(const std::filesystem::path& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder removed since its change was noted has nothing left to sync; its parent was noted.
  if (fd < 0) return errno == ENOENT || errno == ENOTDIR ? ERROR_SUCCESS : Win32ErrorFromErrno(errno);
  const int synced = fsync(fd);
  const int error = errno;
  close(fd);
  // A file system that cannot sync a folder (EINVAL) keeps no order to lose.
  return synced == 0 || error == EINVAL ? ERROR_SUCCESS : Win32ErrorFromErrno(error);
}

}  // namespace

namespace detail {

void NoteChangedFolder(const std::filesystem::path& hostFolder) {
  std::lock_guard lock(mutex);
  if (noted.insert(hostFolder.native()).second) order.push_back(hostFolder);
}

}  // namespace detail

DWORD FlushChangedFolders() {
  std::vector<std::filesystem::path> folders;
  {
    std::lock_guard lock(mutex);
    folders.swap(order);
    noted.clear();
  }
  for (std::size_t i = 0; i < folders.size(); ++i) {
    if (DWORD status = SyncFolder(folders[i])) {
      // The folders not synced go back in front of any noted since, for the next flush.
      std::lock_guard lock(mutex);
      std::vector<std::filesystem::path> left(folders.begin() + static_cast<std::ptrdiff_t>(i), folders.end());
      for (std::filesystem::path& later : order) {
        if (std::find(left.begin(), left.end(), later) == left.end()) left.push_back(std::move(later));
      }
      order = std::move(left);
      noted.clear();
      for (const std::filesystem::path& folder : order) noted.insert(folder.native());
      return status;
    }
  }
  return ERROR_SUCCESS;
}

}  // namespace dab::files
