#pragma once
// What a power cut would leave of the files and folders below cutfs's backing folder, kept apart
// from what is there now. The model:
//
//   - Every file and folder that exists when the file system is mounted is durable as it is.
//   - A file's bytes (and its mode and times) become durable at its fsync or fdatasync: its
//     content then is copied into the store folder (nothing is copied when nothing was written
//     since the last sync). fdatasync is taken as fsync: the model does not tell them apart, so a
//     time set before an fdatasync counts as synced here although ext4 may not write it.
//   - A folder's entries (name -> file or folder) become durable at the folder's fsyncdir, or an
//     fsync of the folder opened read-only, which is what applications do.
//   - syncfs(2) and sync(2) never reach a FUSE daemon, so nothing they would sync is seen here:
//     a program that relies on them alone loses everything in the model.
//   - A file renamed over an existing file keeps the bytes it had at that rename in crash state 3
//     (ext4's auto_da_alloc); states 1 and 2 know nothing of it.
//
// Every file and folder is a node, known by its backing inode while it lives and by its node id
// for ever (an inode number may be used again once its file is gone). Before the bytes a mount
// found are changed or their last name goes, they are kept in the store, so the durable bytes of
// every node can always be read back.

#include <sys/stat.h>

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace dab::powertest {

namespace fs = std::filesystem;

using NodeId = std::size_t;

enum class Kind { kFile, kFolder, kLink, kOther };

struct Meta {
  mode_t mode = 0644;
  timespec atime{};
  timespec mtime{};
  static Meta Of(const struct stat& st) { return {st.st_mode & 07777, st.st_atim, st.st_mtim}; }
};

struct Node {
  Kind kind = Kind::kFile;
  ino_t ino = 0;
  bool live = true;          // its inode still has a name
  bool fromMount = false;    // it was there when the file system was mounted
  bool synced = false;       // store/s<id> holds its durable bytes
  bool renamedOver = false;  // store/r<id> holds the bytes it had when it was renamed over a file
  bool dirty = false;        // written since its last sync
  Meta syncedMeta;           // its mode and times as of its last sync (or the mount)
  std::string linkTarget;    // of a symbolic link
  std::map<std::string, NodeId> entries;  // a folder's durable entries
};

class Durability {
 public:
  Durability(fs::path backing, fs::path store) : backing_(std::move(backing)), store_(std::move(store)) {}

  // Everything below the backing folder becomes durable as it is; the store is emptied.
  void Scan();

  NodeId Root() const { return root_; }
  const Node& At(NodeId id) const { return nodes_[id]; }
  std::optional<NodeId> Find(ino_t ino) const {
    const auto known = live_.find(ino);
    return known == live_.end() ? std::nullopt : std::optional<NodeId>(known->second);
  }

  // The node of a live inode; one taken as durable as it is when it was never seen.
  NodeId Of(const struct stat& st);
  // A file or folder just made: nothing of it is durable yet (a file's durable bytes are none).
  NodeId Made(const struct stat& st, Kind kind, std::string linkTarget = {});

  // Before the bytes of a file change (its open descriptor, or -1 to open `backingPath`).
  void BeforeDataChange(NodeId id, int fd, const std::string& backingPath);
  void DataChanged(NodeId id) { nodes_[id].dirty = true; }
  // Before the name `backingPath` goes (unlink, rmdir, or a rename over it): a file's bytes are
  // kept when this is its last name. Nothing when there is nothing at that name.
  void BeforeNameGoes(const std::string& backingPath);
  // After it went: an inode whose last name it was is no longer live.
  void NameGone(const struct stat& before);

  void FileSynced(NodeId id, int fd);
  void FolderSynced(NodeId id, const std::string& backingPath);
  // `id` was renamed over a file and now stands at `backingPath`.
  void RenamedOver(NodeId id, const std::string& backingPath);

  // Where the durable bytes of a file are: a store file, a backing file (a mount's bytes that did
  // not change), or nothing for none. `afterRename` for crash state 3.
  std::optional<fs::path> DurableBytes(NodeId id, bool afterRename, const std::map<ino_t, fs::path>& livePaths) const;

  const fs::path& backing() const { return backing_; }

 private:
  fs::path SyncedFile(NodeId id) const { return store_ / ("s" + std::to_string(id)); }
  fs::path RenameFile(NodeId id) const { return store_ / ("r" + std::to_string(id)); }
  NodeId Add(Node node);
  void ScanFolder(NodeId folder, const fs::path& path);

  fs::path backing_;
  fs::path store_;
  std::vector<Node> nodes_;
  std::unordered_map<ino_t, NodeId> live_;
  NodeId root_ = 0;
};

// Copies the whole content of `from` (an open descriptor) into a new file `to`, through a
// temporary beside it. False when it failed (errno tells why).
bool CopyFd(int from, const fs::path& to);
bool CopyPath(const fs::path& from, const fs::path& to);

}  // namespace dab::powertest
