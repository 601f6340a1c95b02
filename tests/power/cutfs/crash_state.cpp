/*
 * Builds the tree that a power cut would leave, as real files in a new folder. The durable state
 * is walked through the model's own entries, the other states through the backing folder as it is
 * now. In both walks the model names the file that holds a node's durable bytes, and mode and
 * times are set once the contents are in place. The backing folder must not change meanwhile,
 * because the map from inodes to live paths is made once, at the start.
 */
#include "power/cutfs/crash_state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <stdexcept>

namespace dab::powertest {
namespace {

// Every live inode below the backing folder, at one of its names.
void WalkLive(const fs::path& folder, std::map<ino_t, fs::path>* paths) {
  std::error_code error;
  // An error ends the walk without a throw. Of an inode with several names the first one met is
  // kept, since emplace does not replace.
  for (auto it = fs::recursive_directory_iterator(folder, error); it != fs::recursive_directory_iterator();
       it.increment(error)) {
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) == 0) paths->emplace(st.st_ino, it->path());
  }
}

void SetMeta(const fs::path& path, const Meta& meta) {
  ::chmod(path.c_str(), meta.mode);
  // Flag 0 follows symbolic links, so this is called for files and folders only.
  const timespec times[2] = {meta.atime, meta.mtime};
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

void WriteFile(const std::optional<fs::path>& bytes, const fs::path& to) {
  // No bytes means that nothing was synced, which gives an empty file. Its mode 0600 lasts only
  // until SetMeta.
  if (bytes) {
    if (!CopyPath(*bytes, to)) throw std::runtime_error("cannot copy " + bytes->string() + " to " + to.string());
  } else {
    const int fd = ::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error("cannot make " + to.string());
    ::close(fd);
  }
}

class Maker {
 public:
  Maker(const Durability& model, CrashState state) : model_(model), state_(state) {
    WalkLive(model.backing(), &livePaths_);
  }

  // State 1: the durable entries from `folder` down.
  void Durable(NodeId folder, const fs::path& out) {
    fs::create_directory(out);
    // The folder is made before this check, so one met a second time stays as an empty folder and
    // the recursion ends.
    if (!visited_.insert(folder).second) return;  // renamed folders may make the durable tree a loop
    for (const auto& [name, id] : model_.At(folder).entries) {
      const Node& node = model_.At(id);
      const fs::path to = out / name;
      switch (node.kind) {
        // Metadata comes after the entries: making them would change the folder's time, and a mode
        // without write permission could prevent them.
        case Kind::kFolder: Durable(id, to); SetMeta(to, node.syncedMeta); break;
        case Kind::kFile: WriteFile(model_.DurableBytes(id, false, livePaths_), to); SetMeta(to, node.syncedMeta); break;
        case Kind::kLink: fs::create_symlink(node.linkTarget, to); break;
        case Kind::kOther: break;
      }
    }
  }

  // States 2 and 3: the names as they are now.
  void Current(const fs::path& from, const fs::path& out) {
    fs::create_directory(out);
    for (const auto& entry : fs::directory_iterator(from)) {
      const fs::path to = out / entry.path().filename();
      struct stat st {};
      // An entry that can no longer be examined is left out.
      if (::lstat(entry.path().c_str(), &st) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        Current(entry.path(), to);
        SetMeta(to, Meta::Of(st));
      } else if (S_ISREG(st.st_mode)) {
        // An inode never seen (nothing made through the mount) is durable as it is.
        const std::optional<NodeId> id = state_ == CrashState::kEverything ? std::nullopt : model_.Find(st.st_ino);
        // With no node the live file itself is copied; that covers state 0, where no node is
        // looked up.
        WriteFile(id ? model_.DurableBytes(*id, state_ == CrashState::kRenameKeepsBytes, livePaths_)
                     : std::optional<fs::path>(entry.path()),
                  to);
        SetMeta(to, Meta::Of(st));
      } else if (S_ISLNK(st.st_mode)) {
        fs::create_symlink(fs::read_symlink(entry.path()), to);
      }
    }
  }

 private:
  const Durability& model_;
  CrashState state_;
  std::map<ino_t, fs::path> livePaths_;
  std::set<NodeId> visited_;
};

}  // namespace

void Materialise(const Durability& model, CrashState state, const fs::path& out) {
  Maker maker(model, state);
  // The folder `out` itself gets no metadata, only what lies below it.
  if (state == CrashState::kSyncedOnly) {
    maker.Durable(model.Root(), out);
  } else {
    maker.Current(model.backing(), out);
  }
}

}  // namespace dab::powertest
