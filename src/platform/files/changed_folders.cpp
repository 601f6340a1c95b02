#include "platform/files/changed_folders.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/files/pc_files.h"

namespace dab::files {
namespace {

// The folders changed since the last flush, and the order moves ask of them.
struct Changed {
  std::vector<std::string> folders;                 // first noted first
  std::unordered_map<std::string, std::size_t> at;  // folder → its index in `folders`
  // before[a] holds b: a must be synced before b (an entry moved from b to a).
  std::unordered_map<std::string, std::unordered_set<std::string>> before;

  void Note(const std::string& folder) {
    if (at.emplace(folder, folders.size()).second) folders.push_back(folder);
  }
  // Whether `from` must already be synced before `to`, directly or through other folders.
  bool Precedes(const std::string& from, const std::string& to) const {
    std::vector<const std::string*> stack{&from};
    std::unordered_set<std::string> seen{from};
    while (!stack.empty()) {
      const std::string& folder = *stack.back();
      stack.pop_back();
      if (folder == to) return true;
      const auto next = before.find(folder);
      if (next == before.end()) continue;
      for (const std::string& later : next->second) {
        if (seen.insert(later).second) stack.push_back(&later);
      }
    }
    return false;
  }
  // The folders in an order that keeps every rule: of those no unsynced folder must precede,
  // the first noted goes first.
  std::vector<std::string> Order() const {
    std::unordered_map<std::string, int> waiting;  // rules not yet kept, per folder
    for (const auto& [first, laters] : before) {
      for (const std::string& later : laters) ++waiting[later];
    }
    std::vector<std::size_t> ready;  // indexes into `folders`, kept as a min-heap
    for (std::size_t i = 0; i < folders.size(); ++i) {
      if (waiting[folders[i]] == 0) ready.push_back(i);
    }
    std::make_heap(ready.begin(), ready.end(), std::greater<>());
    std::vector<std::string> order;
    while (!ready.empty()) {
      std::pop_heap(ready.begin(), ready.end(), std::greater<>());
      const std::string& folder = folders[ready.back()];
      ready.pop_back();
      order.push_back(folder);
      const auto next = before.find(folder);
      if (next == before.end()) continue;
      for (const std::string& later : next->second) {
        if (--waiting[later] == 0) {
          ready.push_back(at.at(later));
          std::push_heap(ready.begin(), ready.end(), std::greater<>());
        }
      }
    }
    return order;  // BeforeMoveBetween keeps the rules free of cycles, so every folder is in it
  }
};

std::mutex mutex;
Changed changed;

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

// Syncs the folders of `taken` in order; what is not synced goes back, in front of anything noted
// since (with the rules between the folders left).
DWORD SyncInOrder(Changed taken, std::unique_lock<std::mutex>& lock) {
  const std::vector<std::string> order = taken.Order();
  lock.unlock();
  for (std::size_t i = 0; i < order.size(); ++i) {
    if (DWORD status = SyncFolder(order[i])) {
      lock.lock();
      Changed left;
      for (std::size_t j = i; j < order.size(); ++j) left.Note(order[j]);
      for (const std::string& later : changed.folders) left.Note(later);
      left.before = std::move(taken.before);
      for (auto& [first, laters] : changed.before) left.before[first].insert(laters.begin(), laters.end());
      changed = std::move(left);
      return status;
    }
  }
  lock.lock();
  return ERROR_SUCCESS;
}

DWORD FlushLocked(std::unique_lock<std::mutex>& lock) {
  Changed taken = std::move(changed);
  changed = Changed{};
  return SyncInOrder(std::move(taken), lock);
}

}  // namespace

namespace detail {

void NoteChangedFolder(const std::filesystem::path& hostFolder) {
  std::lock_guard lock(mutex);
  changed.Note(hostFolder.native());
}

DWORD BeforeMoveBetween(const std::filesystem::path& target, const std::filesystem::path& source) {
  std::unique_lock lock(mutex);
  if (!changed.Precedes(source.native(), target.native())) return ERROR_SUCCESS;
  return FlushLocked(lock);
}

void NoteMovedBetween(const std::filesystem::path& target, const std::filesystem::path& source) {
  std::lock_guard lock(mutex);
  changed.Note(target.native());
  changed.Note(source.native());
  if (target != source) changed.before[target.native()].insert(source.native());
}

std::vector<std::filesystem::path> FlushOrder() {
  std::lock_guard lock(mutex);
  std::vector<std::filesystem::path> order;
  for (const std::string& folder : changed.Order()) order.emplace_back(folder);
  return order;
}

}  // namespace detail

DWORD FlushFolder(std::u16string_view path) {
  std::filesystem::path host;
  if (DWORD status = MapToHost(path, &host)) return status;
  return SyncFolder(host);
}

DWORD FlushChangedFolders() {
  std::unique_lock lock(mutex);
  return FlushLocked(lock);
}

}  // namespace dab::files
