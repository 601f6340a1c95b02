#include "handset/drive_scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <system_error>

#include "platform/base/text.h"

namespace dab::handset {

namespace {

// A host folder open for the length of its reading. A link is never opened as the folder.
class OpenHostFolder {
 public:
  explicit OpenHostFolder(const std::filesystem::path& host) {
    const int fd = ::open(host.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    dir_ = ::fdopendir(fd);
    if (!dir_) ::close(fd);
  }
  OpenHostFolder(const OpenHostFolder&) = delete;
  OpenHostFolder& operator=(const OpenHostFolder&) = delete;
  ~OpenHostFolder() {
    if (dir_) ::closedir(dir_);
  }
  DIR* dir() const { return dir_; }

 private:
  DIR* dir_ = nullptr;
};

// The key of a child as HandsetPath::Child(name).Key() gives it: the root's text ends with its
// backslash, any other folder's is joined to the name with one.
std::u16string ChildKey(const ScannedFolder& parent, std::u16string_view name) {
  std::u16string key;
  key.reserve(parent.key.size() + 1 + name.size());
  key = parent.key;
  if (!parent.root) key += u'\\';
  key += text::FoldName(name);
  return key;
}

}  // namespace

DriveScanner::DriveScanner(const HandsetFolder& folder, std::filesystem::path rootHost, std::u16string rootKey,
                           std::size_t maxEntries, unsigned workers)
    : folder_(folder), maxEntries_(maxEntries) {
  folders_.push_back({std::move(rootHost), std::move(rootKey), true, {}, false});
  pending_.push_back(0);
  for (unsigned i = 1; i < workers; ++i) {
    try {
      threads_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      break;  // fewer threads only make the reading slower
    }
  }
}

DriveScanner::~DriveScanner() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  threads_.clear();
}

ScannedFolder& DriveScanner::Folder(std::size_t index) {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (failure_) std::rethrow_exception(failure_);
    ScannedFolder& folder = folders_[index];
    if (folder.done) return folder;
    if (!pending_.empty()) {
      ReadNext(lock);
    } else {
      changed_.wait(lock);
    }
  }
}

void DriveScanner::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return stopping_ || failure_ || !pending_.empty() || busy_ == 0; });
    if (stopping_ || failure_ || pending_.empty()) return;  // nothing pending and nothing being read: all read
    ReadNext(lock);
  }
}

void DriveScanner::ReadNext(std::unique_lock<std::mutex>& lock) {
  ScannedFolder& folder = folders_[pending_.front()];
  pending_.pop_front();
  ++busy_;
  lock.unlock();
  std::vector<ScannedFolder> found;
  std::exception_ptr failure;
  try {
    Read(folder, &found);
  } catch (...) {
    failure = std::current_exception();
  }
  lock.lock();
  --busy_;
  if (failure && !failure_) failure_ = failure;
  // Its folders are read next, ahead of those found before, in the order the listing takes them.
  std::size_t next = folders_.size();
  std::vector<std::size_t> indices;
  indices.reserve(found.size());
  for (ScannedEntry& entry : folder.entries) {
    if (entry.folder == kNoFolder) continue;
    entry.folder = next++;
    indices.push_back(entry.folder);
  }
  for (ScannedFolder& child : found) folders_.push_back(std::move(child));
  pending_.insert(pending_.begin(), indices.begin(), indices.end());
  folder.done = true;
  changed_.notify_all();
}

// Only this thread touches `folder` until it is done; the folders among its entries are marked
// (any value but kNoFolder) and come back in `found`, in the same order.
void DriveScanner::Read(ScannedFolder& folder, std::vector<ScannedFolder>* found) const {
  const OpenHostFolder open(folder.host);
  if (!open.dir()) return;
  std::vector<FolderEntry> entries = ReadFolderEntries(open.dir());
  if (entries.size() > maxEntries_) entries.resize(maxEntries_);
  const int fd = ::dirfd(open.dir());
  folder.entries.reserve(entries.size());
  for (FolderEntry& entry : entries) {
    ScannedEntry scanned;
    scanned.key = ChildKey(folder, entry.name);
    std::string leaf = entry.leaf;
    scanned.info = folder_.DescribeListed(fd, folder.host, std::move(entry), scanned.key);
    if (scanned.info.IsFolder()) {
      found->push_back({folder.host / leaf, scanned.key, false, {}, false});
      scanned.folder = 0;
    }
    folder.entries.push_back(std::move(scanned));
  }
}

}  // namespace dab::handset
