// Reading one folder of a drive scan on a POSIX system: the folder is opened once (never through
// a link) and its entries are described relative to it.

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "handset/drive_scan.h"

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

}  // namespace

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
