#include "platform/files/folder_cache.h"

#include "platform/files/open_folder.h"

#include <sys/stat.h>

#include <mutex>
#include <unordered_map>

namespace dab::files::detail {
namespace {

// Enough for the folders of a large handset; past it the cache starts again.
constexpr std::size_t kMaxFolders = 8192;

std::mutex mutex;
std::unordered_map<std::string, CachedFolder> folders;

}  // namespace

std::optional<CachedFolder> FindCachedFolder(const std::string& key, FolderStamp* stamp) {
  CachedFolder found;
  {
    std::lock_guard lock(mutex);
    auto it = folders.find(key);
    if (it == folders.end()) return std::nullopt;
    found = it->second;
  }
  struct stat st {};
  if (lstat(found.host.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_dev != found.device ||
      st.st_ino != found.inode) {
    std::lock_guard lock(mutex);
    folders.erase(key);
    return std::nullopt;
  }
  // Not a link: what lstat shows is the folder itself.
  if (stamp != nullptr) *stamp = FolderStamp{st.st_dev, st.st_ino, st.st_mtim, st.st_ctim, true};
  return found;
}

void KeepFolder(const std::string& key, const CachedFolder& folder) {
  std::lock_guard lock(mutex);
  if (folders.size() >= kMaxFolders) folders.clear();
  folders[key] = folder;
}

void ForgetCachedFolders() {
  {
    std::lock_guard lock(mutex);
    folders.clear();
  }
  ForgetOpenFolders();
}

}  // namespace dab::files::detail
