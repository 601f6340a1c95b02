// ConfinedFolder: the registry of folders whose contents are never followed through a link.

#include "platform/files/confined.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <utility>

#include "platform/files/folder_cache.h"
#include "platform/files/host_path.h"
#include "platform/files/pc_files.h"

namespace dab::files {
namespace detail {
namespace {

struct Registered {
  std::uint64_t id = 0;
  ConfinedRoot root;
};

std::mutex mutex;
std::vector<Registered> registered;
std::shared_ptr<const std::vector<ConfinedRoot>> snapshot;  // of `registered`, null when empty
std::uint64_t lastId = 0;
// Read without the mutex on every path resolution: most of the time nothing is confined.
std::atomic<std::size_t> count{0};

// After a change, under the mutex.
void Publish() {
  if (registered.empty()) {
    snapshot.reset();
  } else {
    auto roots = std::make_shared<std::vector<ConfinedRoot>>();
    for (const Registered& r : registered) roots->push_back(r.root);
    snapshot = std::move(roots);
  }
  count.store(registered.size(), std::memory_order_release);
}

}  // namespace

std::shared_ptr<const std::vector<ConfinedRoot>> ConfinedRoots() {
  if (count.load(std::memory_order_acquire) == 0) return nullptr;
  std::lock_guard lock(mutex);
  return snapshot;
}

bool IsConfinedRoot(const std::vector<ConfinedRoot>& roots, dev_t device, ino_t inode) {
  return std::any_of(roots.begin(), roots.end(),
                     [&](const ConfinedRoot& r) { return r.device == device && r.inode == inode; });
}

bool IsConfinedRootHost(const std::vector<ConfinedRoot>& roots, const std::filesystem::path& host) {
  const std::string text = host.lexically_normal().string();
  return std::any_of(roots.begin(), roots.end(), [&](const ConfinedRoot& r) { return r.host == text; });
}

}  // namespace detail

void ConfinedFolder::Release() {
  if (id_ == 0) return;
  std::lock_guard lock(detail::mutex);
  std::erase_if(detail::registered, [&](const detail::Registered& r) { return r.id == id_; });
  detail::Publish();
  detail::ForgetCachedFolders();  // their confinement was resolved with this folder confined
  id_ = 0;
}

DWORD ConfinedFolder::Confine(std::u16string_view folder, ConfinedFolder* out) {
  detail::HostPath resolved;
  if (DWORD status = detail::ResolvePcPath(folder, &resolved)) return status;
  if (!resolved.exists) return resolved.MissingError();
  if (resolved.isLink) return ERROR_STOPPED_ON_SYMLINK;  // a link inside another confined folder
  struct stat st {};
  if (stat(resolved.full.c_str(), &st) != 0) return Win32ErrorFromErrno(errno, resolved.Context());
  if (!S_ISDIR(st.st_mode)) return ERROR_DIRECTORY;
  out->Release();
  std::lock_guard lock(detail::mutex);
  const std::uint64_t id = ++detail::lastId;
  detail::registered.push_back({id, {st.st_dev, st.st_ino, resolved.full.lexically_normal().string()}});
  detail::Publish();
  detail::ForgetCachedFolders();  // resolved before this folder was confined
  out->id_ = id;
  return ERROR_SUCCESS;
}

}  // namespace dab::files
