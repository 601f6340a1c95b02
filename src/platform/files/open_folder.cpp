/*
 * Keeps a short list of open folder descriptors, found by device and inode and shared with the
 * operations that use them. A request returns the held descriptor or opens and checks a new one,
 * letting the least recently used go when the list is full. A descriptor closes when its last
 * owner lets go, so dropping it from the list does not disturb an operation still using it. One
 * mutex guards the list, but opening and checking happen outside it.
 */
#include "platform/files/open_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

namespace dab::files::detail {
namespace {

constexpr std::size_t kHeld = 16;

struct Held {
  dev_t device;
  ino_t inode;
  std::shared_ptr<const OpenFolder> folder;
};

std::mutex mutex;
std::vector<Held> held;  // most recently used last

}  // namespace

OpenFolder::~OpenFolder() { close(fd_); }

std::shared_ptr<const OpenFolder> HoldOpen(const CachedFolder& folder) {
  {
    std::lock_guard lock(mutex);
    auto it = std::find_if(held.begin(), held.end(),
                           [&](const Held& h) { return h.device == folder.device && h.inode == folder.inode; });
    if (it != held.end()) {
      // Moves the hit to the back and keeps the order of the rest: a hit on A turns A, B, C into
      // B, C, A.
      std::rotate(it, it + 1, held.end());
      return held.back().folder;
    }
  }
  const int fd = open(folder.host.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return nullptr;
  // Owns the descriptor from here on, so the early return below closes it.
  auto opened = std::make_shared<const OpenFolder>(fd);
  struct stat st {};
  // The path may lead to another folder by now; only the device and inode prove it is the one
  // asked for.
  if (fstat(fd, &st) != 0 || st.st_dev != folder.device || st.st_ino != folder.inode) return nullptr;
  std::lock_guard lock(mutex);
  if (held.size() >= kHeld) held.erase(held.begin());
  held.push_back(Held{folder.device, folder.inode, opened});
  return opened;
}

void ForgetOpenFolders() {
  // Declared before the lock, so it is destroyed after the unlock and the descriptors are closed
  // without holding the mutex.
  std::vector<Held> gone;
  std::lock_guard lock(mutex);
  gone.swap(held);
}

FolderStamp StampOf(const OpenFolder& folder) {
  struct stat st {};
  if (fstat(folder.fd(), &st) != 0 || !S_ISDIR(st.st_mode)) return FolderStamp{};
  return FolderStamp{st.st_dev, st.st_ino, st.st_mtim, st.st_ctim, true};
}

}  // namespace dab::files::detail
