#pragma once
// The facts of a whole drive's folders, read for its listing on a few threads: each folder is
// opened once, its entries are read in listing order and described relative to it, and the
// folders found in it go to the next free thread, in the order the listing writes them. The
// thread that writes the listing asks for each folder in turn and reads folders itself while the
// one it needs is not ready. The other threads stop reading ahead while the folders read and not
// yet taken hold kReadAheadEntries entries, so the memory of a scan does not grow with the drive.
// What a folder holds does not depend on the number of threads (only
// how soon it is ready); the threads are joined before the scanner goes, also when one failed.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <filesystem>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "handset/handset_folder.h"

namespace dab::handset {

inline constexpr std::size_t kNoFolder = std::numeric_limits<std::size_t>::max();
// Entries read ahead of the listing: a few MB, enough to keep the listing's thread from waiting.
inline constexpr std::size_t kReadAheadEntries = 20'000;

struct ScannedEntry {
  EntryInfo info;
  std::u16string key;              // HandsetPath::Key()
  std::size_t folder = kNoFolder;  // for a folder, its own ScannedFolder
};

struct ScannedFolder {
  std::filesystem::path host;
  std::u16string key;  // HandsetPath::Key()
  bool root = false;
  std::vector<ScannedEntry> entries;  // in listing order, at most the scan's limit
  bool done = false;                  // entries are read (guarded by the scanner)
};

// The key of a child as HandsetPath::Child(name).Key() gives it: the root's text ends with its
// backslash, any other folder's is joined to the name with one.
std::u16string ChildKey(const ScannedFolder& parent, std::u16string_view name);

class DriveScanner {
 public:
  // Starts reading below the drive root `rootHost` (whose key is `rootKey`) with `workers`
  // threads in all (the caller's among them; 0 counts as 1), each folder with at most
  // `maxEntries` entries, the first in listing order.
  DriveScanner(const HandsetFolder& folder, std::filesystem::path rootHost, std::u16string rootKey,
               std::size_t maxEntries, unsigned workers);
  DriveScanner(const DriveScanner&) = delete;
  DriveScanner& operator=(const DriveScanner&) = delete;
  ~DriveScanner();

  // The folder `index` (0 for the root, else an entry's `folder`) once it is read; it is the
  // caller's from then on. Rethrows what a thread failed with.
  ScannedFolder& Folder(std::size_t index);
  // The folder `index` is written: its entries go, and the threads may read further ahead.
  void Release(std::size_t index);

 private:
  void Work();
  // Reads the folder that is first in line; the lock is held on entry and on return.
  void ReadNext(std::unique_lock<std::mutex>& lock);
  void Read(ScannedFolder& folder, std::vector<ScannedFolder>* found) const;

  const HandsetFolder& folder_;
  const std::size_t maxEntries_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<ScannedFolder> folders_;  // grows under mutex_; elements never move
  std::deque<std::size_t> pending_;    // folders not yet read, in listing order
  unsigned busy_ = 0;                  // folders being read
  std::size_t readAhead_ = 0;          // entries of the folders read and not yet released
  bool stopping_ = false;
  std::exception_ptr failure_;
  std::vector<std::jthread> threads_;  // last: joined before the rest goes
};

}  // namespace dab::handset
