#include "handset/drive_scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/base/text.h"

namespace dab::handset {

namespace {

// A host folder open for the length of its scan. A link is never opened as the folder.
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

class Scanner {
 public:
  Scanner(const HandsetFolder& folder, std::size_t maxEntries) : folder_(folder), maxEntries_(maxEntries) {}

  DriveScan Run(const std::filesystem::path& rootHost, std::u16string rootKey, unsigned workers) {
    scan_.folders.push_back({rootHost, std::move(rootKey), true, {}});
    pending_.push_back(0);
    {
      // Joined on every way out, before the scan (which they write into) goes away.
      std::vector<std::jthread> helpers;
      for (unsigned i = 1; i < workers; ++i) {
        try {
          helpers.emplace_back([this] { Work(); });
        } catch (const std::system_error&) {
          break;  // fewer threads only make the scan slower
        }
      }
      Work();
    }
    if (failure_) std::rethrow_exception(failure_);
    return std::move(scan_);
  }

 private:
  void Work() {
    for (;;) {
      ScannedFolder* next = nullptr;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [&] { return !pending_.empty() || busy_ == 0 || failure_; });
        if (pending_.empty() || failure_) {
          wake_.notify_all();
          return;
        }
        next = &scan_.folders[pending_.back()];
        pending_.pop_back();
        ++busy_;
      }
      std::exception_ptr failure;
      try {
        Scan(*next);
      } catch (...) {
        failure = std::current_exception();
      }
      std::lock_guard lock(mutex_);
      --busy_;
      if (failure && !failure_) failure_ = failure;
      if ((busy_ == 0 && pending_.empty()) || failure_) wake_.notify_all();
    }
  }

  // Reads and describes the folder's entries; the folders among them go to the queue. Only this
  // worker touches `folder` until the scan is over.
  void Scan(ScannedFolder& folder) {
    const OpenHostFolder open(folder.host);
    if (!open.dir()) return;
    std::vector<FolderEntry> entries = ReadFolderEntries(open.dir());
    if (entries.size() > maxEntries_) entries.resize(maxEntries_);
    const int fd = ::dirfd(open.dir());
    folder.entries.reserve(entries.size());
    std::vector<ScannedFolder> found;
    for (FolderEntry& entry : entries) {
      ScannedEntry scanned;
      scanned.key = ChildKey(folder, entry.name);
      std::string leaf = entry.leaf;
      scanned.info = folder_.DescribeListed(fd, folder.host, std::move(entry), scanned.key);
      if (scanned.info.IsFolder()) found.push_back({folder.host / leaf, scanned.key, false, {}});
      folder.entries.push_back(std::move(scanned));
    }
    if (found.empty()) return;
    std::lock_guard lock(mutex_);
    std::size_t next = 0;
    for (ScannedEntry& entry : folder.entries) {
      if (!entry.info.IsFolder()) continue;
      entry.folder = scan_.folders.size();
      pending_.push_back(entry.folder);
      scan_.folders.push_back(std::move(found[next++]));
    }
    wake_.notify_all();
  }

  const HandsetFolder& folder_;
  const std::size_t maxEntries_;
  std::mutex mutex_;
  std::condition_variable wake_;
  DriveScan scan_;                   // its folders are added under mutex_
  std::vector<std::size_t> pending_;  // folders not yet scanned
  unsigned busy_ = 0;                // workers scanning a folder
  std::exception_ptr failure_;
};

}  // namespace

DriveScan ScanDrive(const HandsetFolder& folder, const std::filesystem::path& rootHost, std::u16string rootKey,
                    std::size_t maxEntries, unsigned workers) {
  Scanner scanner(folder, maxEntries);
  return scanner.Run(rootHost, std::move(rootKey), workers == 0 ? 1 : workers);
}

}  // namespace dab::handset
