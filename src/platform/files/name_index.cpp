/*
 * Answers case-insensitive name look-ups from up to 64 cached folder listings. Find takes the
 * folder's stamp, answers from a cached listing whose stamp is equal, and otherwise scans the
 * folder and stores the result. The Note functions pass this process's own changes to Apply, which
 * edits the listing and moves its stamp forward, or drops it when it can't be kept right; callers
 * therefore need a stamp from before the change. One process-wide Index holds the listings under
 * one mutex.
 */
#include "platform/files/name_index.h"

#include <dirent.h>

#include <atomic>
#include <list>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

#include "platform/base/text.h"

namespace dab::files::detail {
namespace {

// Folders kept; the least recently used goes first.
constexpr std::size_t kCapacity = 64;

struct FolderKey {
  dev_t device;
  ino_t inode;
  friend bool operator==(const FolderKey&, const FolderKey&) = default;
};

struct FolderKeyHash {
  std::size_t operator()(const FolderKey& key) const {
    return std::hash<unsigned long long>()(key.inode) * 31 + std::hash<unsigned long long>()(key.device);
  }
};

// The entries sharing one folded name: the first in byte order, and whether there are more.
struct Variants {
  std::string first;
  bool several = false;
};

using FoldedNames = std::unordered_map<std::u16string, Variants>;

std::optional<std::u16string> FoldedOf(std::string_view utf8) {
  std::optional<std::u16string> name = text::FromUtf8Strict(utf8);
  if (!name) return std::nullopt;  // not a name a PC path can spell
  return text::FoldName(*name);
}

// With "Readme" stored, adding "README" sets several and makes "README" first, since 'E' sorts
// before 'e' in bytes. Adding the same spelling twice sets several too, which costs no more than a
// rescan after a later removal.
void AddName(FoldedNames& names, const std::string& name) {
  const std::optional<std::u16string> folded = FoldedOf(name);
  if (!folded) return;
  auto [it, inserted] = names.try_emplace(*folded, Variants{name, false});
  if (inserted) return;
  it->second.several = true;
  if (name < it->second.first) it->second.first = name;
}

std::optional<FoldedNames> ScanFolder(const std::filesystem::path& folder);

class Index {
 public:
  Lookup Find(const std::filesystem::path& folder, std::u16string_view name, std::string* onDisk,
              FolderStamp* stampOut, const FolderStamp* known) {
    // The stamp is taken before the scan. A change during the scan that moves the folder's times
    // leaves the listing under the older stamp, so the next look-up scans again instead of using
    // it.
    const FolderStamp stamp = known != nullptr && known->valid ? *known : StampOf(folder);
    if (stampOut != nullptr) *stampOut = stamp;
    if (!stamp.valid) return Lookup::kNoFolder;
    const std::u16string folded = text::FoldName(name);
    {
      std::lock_guard lock(mutex_);
      if (Entry* entry = Current(stamp)) return Answer(*entry, folded, onDisk);
    }
    // The scan runs without the mutex, so a slow folder does not hold up look-ups in others. Two
    // threads may scan the same folder at once; Store then replaces the first listing with the
    // second.
    std::optional<FoldedNames> names = ScanFolder(folder);
    if (!names) return Lookup::kNoFolder;
    std::lock_guard lock(mutex_);
    Entry& entry = Store(stamp, std::move(*names));
    return Answer(entry, folded, onDisk);
  }

  FolderStamp Apply(const std::filesystem::path& folder, const FolderStamp& before, const std::string& name,
                    bool added) {
    return Apply(before, StampOf(folder), name, added);
  }

  // The same with the folder's stamp after the change already taken.
  FolderStamp Apply(const FolderStamp& before, const FolderStamp& after, const std::string& name, bool added) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(KeyOf(before));
    if (it == entries_.end()) return after;
    Entry& entry = it->second;
    // The edit is right only if the listing was current just before the change and the folder is
    // still the same one. An invalid stamp never compares equal, so it can't keep a listing alive.
    if (!(entry.stamp == before) || !after.valid || KeyOf(after) != KeyOf(before)) {
      Erase(it);
      return after;
    }
    if (added) {
      AddName(entry.names, name);
    } else if (const std::optional<std::u16string> folded = FoldedOf(name)) {
      auto found = entry.names.find(*folded);
      if (found != entry.names.end()) {
        if (found->second.several) {  // which variant is first now is not known: rescan later
          Erase(it);
          return after;
        }
        entry.names.erase(found);
      }
    }
    // Also reached when the name was not listed, for instance because it is not valid UTF-8: the
    // listing still holds, and only its stamp moves.
    entry.stamp = after;
    return after;
  }

  void Forget(const FolderStamp& folder) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(KeyOf(folder));
    if (it != entries_.end()) Erase(it);
  }

 private:
  struct Entry {
    FolderStamp stamp;
    FoldedNames names;
    std::list<FolderKey>::iterator use;
  };

  static FolderKey KeyOf(const FolderStamp& stamp) { return FolderKey{stamp.device, stamp.inode}; }

  // The caller holds mutex_, and the pointer is good only while it does, since another thread may
  // evict the entry.
  Entry* Current(const FolderStamp& stamp) {
    auto it = entries_.find(KeyOf(stamp));
    if (it == entries_.end() || !(it->second.stamp == stamp)) return nullptr;
    uses_.splice(uses_.begin(), uses_, it->second.use);
    return &it->second;
  }

  Entry& Store(const FolderStamp& stamp, FoldedNames names) {
    auto it = entries_.find(KeyOf(stamp));
    if (it != entries_.end()) Erase(it);
    while (entries_.size() >= kCapacity) {
      // The key is read from the list node, so the map entry goes first and the node after it.
      entries_.erase(uses_.back());
      uses_.pop_back();
    }
    // The list node has to exist first, because the entry stores uses_.begin() as its own
    // position.
    uses_.push_front(KeyOf(stamp));
    return entries_.emplace(KeyOf(stamp), Entry{stamp, std::move(names), uses_.begin()}).first->second;
  }

  void Erase(std::unordered_map<FolderKey, Entry, FolderKeyHash>::iterator it) {
    uses_.erase(it->second.use);
    entries_.erase(it);
  }

  static Lookup Answer(const Entry& entry, const std::u16string& folded, std::string* onDisk) {
    auto it = entry.names.find(folded);
    if (it == entry.names.end()) return Lookup::kMissing;
    *onDisk = it->second.first;
    return Lookup::kFound;
  }

  std::mutex mutex_;
  std::list<FolderKey> uses_;  // most recently used first
  std::unordered_map<FolderKey, Entry, FolderKeyHash> entries_;
};

Index& TheIndex() {
  static Index index;
  return index;
}

// Atomic because scans run outside the index's mutex.
std::atomic<unsigned long long> scans{0};

std::optional<FoldedNames> ScanFolder(const std::filesystem::path& folder) {
  DIR* dir = opendir(folder.c_str());
  if (!dir) return std::nullopt;
  scans.fetch_add(1, std::memory_order_relaxed);
  FoldedNames names;
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    AddName(names, std::string(name));
  }
  closedir(dir);
  return names;
}

}  // namespace

FolderStamp StampOf(const std::filesystem::path& folder) {
  struct stat st {};
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return FolderStamp{};
  return FolderStamp{st.st_dev, st.st_ino, st.st_mtim, st.st_ctim, true};
}

Lookup FindCaseVariant(const std::filesystem::path& folder, std::u16string_view name, std::string* onDisk,
                       FolderStamp* stamp, const FolderStamp* known) {
  return TheIndex().Find(folder, name, onDisk, stamp, known);
}

void NoteAdded(const std::filesystem::path& folder, const FolderStamp& before, const std::string& name) {
  TheIndex().Apply(folder, before, name, true);
}

FolderStamp NoteRemoved(const std::filesystem::path& folder, const FolderStamp& before, const std::string& name) {
  return TheIndex().Apply(folder, before, name, false);
}

void NoteAdded(const FolderStamp& before, const FolderStamp& after, const std::string& name) {
  TheIndex().Apply(before, after, name, true);
}

FolderStamp NoteRemoved(const FolderStamp& before, const FolderStamp& after, const std::string& name) {
  return TheIndex().Apply(before, after, name, false);
}

// Removal comes first, so a change of case alone, "a.txt" to "A.txt", empties the folded slot and
// refills it. The other way round, the addition would set several and the removal would then drop
// the listing.
void NoteRenamedWithin(const FolderStamp& before, const FolderStamp& after, const std::string& from,
                       const std::string& to) {
  // One rename made both changes: the stamp after it holds for both.
  const FolderStamp afterRemoval = TheIndex().Apply(before, after, from, false);
  // The removal has already moved the listing's stamp to the one after the rename; passing the old
  // stamp again would not match once the times differ, and the listing would be dropped.
  TheIndex().Apply(afterRemoval, after, to, true);
}

void Forget(const FolderStamp& folder) { TheIndex().Forget(folder); }

unsigned long long ScanCount() { return scans.load(std::memory_order_relaxed); }

}  // namespace dab::files::detail
