#include "platform/files/drive_map_store.h"

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

#include "platform/base/text.h"
#include "platform/files/pc_files.h"
#include "platform/registry/registry.h"

namespace dab::files::detail {
namespace {

constexpr std::u16string_view kDrivesKey = u"Software\\dabackup\\Drives";

std::optional<std::filesystem::path> FolderFromText(const std::u16string& text) {
  if (text.empty()) return std::nullopt;
  std::filesystem::path folder(text::ToUtf8Lossy(text));
  if (!folder.is_absolute()) return std::nullopt;
  return folder;
}

// Every value of the Drives key, by folded name, with its name as stored.
struct StoredMap {
  std::unordered_map<std::u16string, std::pair<std::u16string, Stored>> values;
};

std::shared_ptr<const StoredMap> LoadStoredMap() {
  auto map = std::make_shared<StoredMap>();
  reg::UniqueKey key;
  if (reg::RegOpenKeyEx(reg::HKEY_CURRENT_USER, kDrivesKey, key.Put()) != ERROR_SUCCESS) return map;
  std::u16string name;
  DWORD type = 0;
  std::vector<BYTE> data;
  for (DWORD i = 0; reg::RegEnumValue(key.Get(), i, &name, &type, &data) == ERROR_SUCCESS; ++i) {
    std::u16string text;
    if (reg::GetStringValue(key.Get(), name, &text) != ERROR_SUCCESS) continue;
    map->values[text::FoldName(name)] = {name, Stored{true, FolderFromText(text)}};
  }
  return map;
}

// What the registry database files look like on disk: any change to the registry, by this
// process or another, rewrites one of them.
struct DatabaseStamp {
  struct File {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    struct timespec modified{};
    friend bool operator==(const File& a, const File& b) {
      return a.exists == b.exists && a.device == b.device && a.inode == b.inode && a.size == b.size &&
             a.modified.tv_sec == b.modified.tv_sec && a.modified.tv_nsec == b.modified.tv_nsec;
    }
  };
  File database, log;
  friend bool operator==(const DatabaseStamp&, const DatabaseStamp&) = default;

  static File FileOf(const std::filesystem::path& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return File{};
    return File{true, st.st_dev, st.st_ino, st.st_size, st.st_mtim};
  }
  static DatabaseStamp Of(const std::filesystem::path& registry) {
    return DatabaseStamp{FileOf(registry), FileOf(std::filesystem::path(registry.string() + "-wal"))};
  }
  // Written long enough ago that a later write cannot carry the same time stamp.
  bool Settled() const {
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    const time_t newest = std::max(database.modified.tv_sec, log.modified.tv_sec);
    return database.exists && now.tv_sec - newest >= 1;
  }
};

// The Drives key is read on every path operation, and a registry read costs far more than the
// file operation itself; so its values are kept while the registry stays as it was. Two looks
// tell that cheaply: the registry files' stamps, which are enough once the files were written
// long enough ago that a later write cannot carry the same time stamp, and, when they were written
// just now (a run writes its settings as it starts), the database's own mark of changes, which
// costs a query but no walk of the key. A path operation makes several resolutions, and a fetched
// file several operations: for kRecheckAfter after the registry was last looked at, and while
// reg::LocalChangeCount stays (it grows with this process's own writes and with a change of home
// or registry file, which are so seen at once), the kept copy is used without looking again. A
// change by another process is seen by the operations that begin that much later.
constexpr std::chrono::milliseconds kRecheckAfter{50};

class StoredMapCache {
 public:
  std::shared_ptr<const StoredMap> Get() {
    const auto now = std::chrono::steady_clock::now();
    const std::uint64_t localChanges = reg::LocalChangeCount();
    {
      std::lock_guard lock(mutex_);
      if (map_ && verified_ && localChanges == localChanges_ && now - checked_ < kRecheckAfter) return map_;
    }
    const std::filesystem::path file = reg::RegistryFile();
    const DatabaseStamp stamp = DatabaseStamp::Of(file);
    {
      std::lock_guard lock(mutex_);
      if (map_ && stampSettled_ && file == file_ && stamp == stamp_) return Verified(now, localChanges);
    }
    const std::optional<reg::ChangeMark> mark = reg::RegistryChangeMark();
    {
      std::lock_guard lock(mutex_);
      if (map_ && mark && mark == mark_ && file == file_) {
        stamp_ = stamp;
        stampSettled_ = stamp.Settled();
        return Verified(now, localChanges);
      }
    }
    // The mark is taken before the values are read: a write in between makes the next look
    // read them again.
    std::shared_ptr<const StoredMap> map = LoadStoredMap();
    std::lock_guard lock(mutex_);
    file_ = file;
    stamp_ = stamp;
    stampSettled_ = stamp.Settled();
    mark_ = mark;
    // Without a mark, a copy read while the files were just written is used once only.
    verified_ = stampSettled_ || mark_.has_value();
    map_ = map;
    checked_ = now;
    localChanges_ = localChanges;
    return map;
  }
  void Forget() {
    std::lock_guard lock(mutex_);
    map_.reset();
  }

 private:
  // The kept copy, as just found to hold. Called with mutex_ held.
  std::shared_ptr<const StoredMap> Verified(std::chrono::steady_clock::time_point now, std::uint64_t localChanges) {
    verified_ = true;
    checked_ = now;
    localChanges_ = localChanges;
    return map_;
  }

  std::mutex mutex_;
  std::filesystem::path file_;
  DatabaseStamp stamp_;
  bool stampSettled_ = false;         // stamp_ alone says whether the registry changed
  std::optional<reg::ChangeMark> mark_;  // the registry's mark when map_ was read
  bool verified_ = false;             // map_ was found to hold at checked_
  std::shared_ptr<const StoredMap> map_;
  std::chrono::steady_clock::time_point checked_{};
  std::uint64_t localChanges_ = 0;
};

StoredMapCache& TheCache() {
  static StoredMapCache cache;
  return cache;
}

}  // namespace

Stored ReadStored(std::u16string_view name) {
  const std::shared_ptr<const StoredMap> map = TheCache().Get();
  auto it = map->values.find(text::FoldName(name));
  return it == map->values.end() ? Stored{} : it->second.second;
}

DWORD WriteStored(std::u16string_view name, const std::filesystem::path& folder) {
  if (!folder.empty() && !folder.is_absolute()) return ERROR_INVALID_PARAMETER;
  const std::optional<std::u16string> text = text::FromUtf8Strict(folder.string());
  if (!text) return ERROR_INVALID_NAME;
  TheCache().Forget();
  reg::UniqueKey key;
  LONG status = reg::RegCreateKeyEx(reg::HKEY_CURRENT_USER, kDrivesKey, key.Put());
  if (status != ERROR_SUCCESS) return static_cast<DWORD>(status);
  status = reg::SetStringValue(key.Get(), name, *text);
  TheCache().Forget();
  return static_cast<DWORD>(status);
}

std::vector<std::pair<std::u16string, Stored>> AllStored() {
  std::vector<std::pair<std::u16string, Stored>> all;
  // Held here: another thread's Forget() may drop the cache's own reference meanwhile.
  const std::shared_ptr<const StoredMap> map = TheCache().Get();
  for (const auto& [folded, value] : map->values) all.push_back(value);
  return all;
}

}  // namespace dab::files::detail
