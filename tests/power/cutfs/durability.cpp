/*
 * Tracks, per inode, which bytes, metadata and folder entries count as durable, and copies file
 * content into the store when the live content is about to stop matching it. Scan builds the node
 * table from the backing folder; the other calls then adjust it around each change, removal, sync
 * and rename. nodes_ only grows between scans, so an id stays valid as an index, while live_ maps
 * an inode number to its current node. The Before calls must run while the old bytes or name still
 * exist, and NameGone after the removal with the stat taken before it. DurableBytes reads the
 * result back.
 */
#include "power/cutfs/durability.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace dab::powertest {
namespace {

Kind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return Kind::kFile;
  if (S_ISDIR(mode)) return Kind::kFolder;
  if (S_ISLNK(mode)) return Kind::kLink;
  return Kind::kOther;
}

std::string LinkTarget(const fs::path& path) {
  std::error_code error;
  const fs::path target = fs::read_symlink(path, error);
  return error ? std::string() : target.string();
}

// The entries of a folder with their inodes, "." and ".." left out.
std::vector<std::pair<std::string, struct stat>> Entries(const fs::path& folder) {
  std::vector<std::pair<std::string, struct stat>> entries;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return entries;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    // Not following links gives a symbolic link its own inode and kind rather than its target's.
    // An entry that vanished since readdir is left out.
    if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) entries.emplace_back(name, st);
  }
  ::closedir(dir);
  return entries;
}

}  // namespace

// The copy is renamed to its final name only once complete, so a failure leaves any earlier `to`
// as it was. Reading at explicit offsets starts from byte 0 wherever the caller's descriptor
// stands.
bool CopyFd(int descriptor, const fs::path& to) {
  // Opened anew for reading: the descriptor may be open for writing only.
  const int from = ::open(("/proc/self/fd/" + std::to_string(descriptor)).c_str(), O_RDONLY | O_CLOEXEC);
  if (from < 0) return false;
  const fs::path temporary = to.string() + ".part";
  const int out = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0) {
    ::close(from);
    return false;
  }
  char buffer[1 << 16];
  off_t at = 0;
  bool ok = true;
  for (;;) {
    const ssize_t n = ::pread(from, buffer, sizeof buffer, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    // A short write counts as failure; the partial file is unlinked below.
    if (::write(out, buffer, static_cast<std::size_t>(n)) != n) {
      ok = false;
      break;
    }
    at += n;
  }
  ::close(from);
  // close comes first in the condition so that it runs even after a failed copy, and its own error
  // also fails the copy.
  ok = ::close(out) == 0 && ok;
  if (ok) ok = ::rename(temporary.c_str(), to.c_str()) == 0;
  if (!ok) ::unlink(temporary.c_str());
  return ok;
}

bool CopyPath(const fs::path& from, const fs::path& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  const bool ok = CopyFd(in, to);
  ::close(in);
  return ok;
}

NodeId Durability::Add(Node node) {
  nodes_.push_back(std::move(node));
  const NodeId id = nodes_.size() - 1;
  live_[nodes_.back().ino] = id;
  return id;
}

void Durability::Scan() {
  // Ids restart at 0 with each scan and name the store files, so an old s0 would otherwise pass
  // for the new node 0's bytes.
  fs::remove_all(store_);
  fs::create_directories(store_);
  nodes_.clear();
  live_.clear();
  struct stat st {};
  if (::lstat(backing_.c_str(), &st) != 0) throw std::runtime_error("cannot read " + backing_.string());
  Node root;
  root.kind = Kind::kFolder;
  root.ino = st.st_ino;
  root.fromMount = true;
  root.syncedMeta = Meta::Of(st);
  root_ = Add(root);
  ScanFolder(root_, backing_);
}

void Durability::ScanFolder(NodeId folder, const fs::path& path) {
  for (const auto& [name, st] : Entries(path)) {
    Node node;
    node.kind = KindOf(st.st_mode);
    node.ino = st.st_ino;
    node.fromMount = true;
    node.syncedMeta = Meta::Of(st);
    if (node.kind == Kind::kLink) node.linkTarget = LinkTarget(path / name);
    const auto known = live_.find(st.st_ino);  // a second name of one file
    const NodeId id = known != live_.end() ? known->second : Add(node);
    // Indexed afresh because Add may have reallocated nodes_. Two hard links to one inode get the
    // same id here.
    nodes_[folder].entries[name] = id;
    if (node.kind == Kind::kFolder) ScanFolder(id, path / name);
  }
}

NodeId Durability::Of(const struct stat& st) {
  const auto known = live_.find(st.st_ino);
  if (known != live_.end()) return known->second;
  Node node;
  node.kind = KindOf(st.st_mode);
  node.ino = st.st_ino;
  node.fromMount = true;
  node.syncedMeta = Meta::Of(st);
  return Add(node);
}

NodeId Durability::Made(const struct stat& st, Kind kind, std::string linkTarget) {
  const auto stale = live_.find(st.st_ino);
  // The old node stays in nodes_, since a folder's durable entries may still hold its id; Add then
  // points the reused inode number at the new node.
  if (stale != live_.end()) nodes_[stale->second].live = false;
  Node node;
  node.kind = kind;
  node.ino = st.st_ino;
  node.syncedMeta = Meta::Of(st);
  node.linkTarget = std::move(linkTarget);
  return Add(node);
}

void Durability::BeforeDataChange(NodeId id, int fd, const std::string& backingPath) {
  Node& node = nodes_[id];
  // Only the first change copies: afterwards synced is true, and later calls return here. A node
  // from Made has no earlier durable bytes to keep.
  if (node.kind != Kind::kFile || !node.fromMount || node.synced) return;
  // The bytes the mount found are durable until a sync replaces them: keep them.
  const bool kept = fd >= 0 ? CopyFd(fd, SyncedFile(id)) : CopyPath(backingPath, SyncedFile(id));
  if (!kept) throw std::runtime_error("cannot keep the bytes of " + backingPath + ": " + std::strerror(errno));
  node.synced = true;
}

void Durability::BeforeNameGoes(const std::string& backingPath) {
  struct stat st {};
  if (::lstat(backingPath.c_str(), &st) != 0) return;
  const NodeId id = Of(st);
  if (S_ISREG(st.st_mode) && st.st_nlink <= 1) BeforeDataChange(id, -1, backingPath);
}

void Durability::NameGone(const struct stat& before) {
  // The count dates from before the removal: 2 means another name remains, 1 means this was the
  // last. Folders are exempt because their link count does not count names in that way.
  if (!S_ISDIR(before.st_mode) && before.st_nlink > 1) return;
  const auto known = live_.find(before.st_ino);
  if (known == live_.end()) return;
  nodes_[known->second].live = false;
  live_.erase(known);
}

void Durability::FileSynced(NodeId id, int fd) {
  Node& node = nodes_[id];
  struct stat st {};
  if (::fstat(fd, &st) == 0) node.syncedMeta = Meta::Of(st);
  if (node.kind != Kind::kFile) return;
  // Without writes since the last sync, the store copy or the untouched backing file already holds
  // the right bytes.
  if (node.dirty) {
    if (!CopyFd(fd, SyncedFile(id))) throw std::runtime_error(std::string("cannot keep synced bytes: ") + std::strerror(errno));
    node.synced = true;
    node.dirty = false;
  }
  // State 3's bytes are the later of the sync and the rename: now the sync.
  if (node.renamedOver) {
    ::unlink(RenameFile(id).c_str());
    node.renamedOver = false;
  }
}

void Durability::FolderSynced(NodeId id, const std::string& backingPath) {
  std::map<std::string, NodeId> entries;
  for (const auto& [name, st] : Entries(backingPath)) entries[name] = Of(st);
  // Taken only after the loop, because Of can add nodes and reallocate nodes_, which would leave
  // an earlier reference dangling.
  Node& node = nodes_[id];
  node.entries = std::move(entries);
  struct stat st {};
  if (::lstat(backingPath.c_str(), &st) == 0) node.syncedMeta = Meta::Of(st);
}

void Durability::RenamedOver(NodeId id, const std::string& backingPath) {
  Node& node = nodes_[id];
  if (node.kind != Kind::kFile) return;
  if (!CopyPath(backingPath, RenameFile(id)))
    throw std::runtime_error("cannot keep the bytes of " + backingPath + ": " + std::strerror(errno));
  node.renamedOver = true;
}

std::optional<fs::path> Durability::DurableBytes(NodeId id, bool afterRename,
                                                 const std::map<ino_t, fs::path>& livePaths) const {
  const Node& node = nodes_[id];
  // The order matters. A new file written with "C" and renamed over another without a sync yields
  // its r file when afterRename is true, but nothing otherwise, as it is neither synced nor from
  // the mount. After a later FileSynced, both cases yield the s file.
  if (afterRename && node.renamedOver) return RenameFile(id);
  if (node.synced) return SyncedFile(id);
  if (!node.fromMount) return std::nullopt;
  // The mount's bytes, unchanged since (they would be in the store otherwise), at the name the
  // file has now.
  const auto path = livePaths.find(node.ino);
  if (!node.live || path == livePaths.end()) return std::nullopt;
  return path->second;
}

}  // namespace dab::powertest
