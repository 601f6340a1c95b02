// cutfs: a FUSE pass-through file system over a backing folder that keeps what a power cut would
// leave apart from what is there (durability.h says the model, crash_state.h the three crash
// states, cut_control.h the cut and the control file).
//
//   cutfs --store DIR --out DIR [--cut-after N] [--trace FILE] BACKING MOUNTPOINT [-d]
//
// It runs in the foreground until it is unmounted (fusermount3 -u MOUNTPOINT), and unmounts
// itself when it ends or when the process that started it dies. Every operation holds one lock,
// so the model sees them in one order. Data goes to the kernel's page cache as on any file
// system (no direct_io): SQLite's shared mapping of its -shm file needs it.

#define FUSE_USE_VERSION 31

#include <dirent.h>
#include <fcntl.h>
#include <fuse.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "power/cutfs/crash_state.h"
#include "power/cutfs/cut_control.h"
#include "power/cutfs/durability.h"

namespace dab::powertest {
namespace {

constexpr const char* kControlName = "/.cutfs";
// Marks the control file in `fi->fh`. Real handles are descriptors, which are never negative, so
// none can widen to all ones.
constexpr std::uint64_t kControlHandle = ~0ull;

// `control` keeps a reference to `model`, so `model` must be declared before it: it is then built
// first and destroyed last. The mutex guards both.
struct CutFs {
  CutFs(fs::path backing, fs::path store, fs::path out)
      : model(std::move(backing), std::move(store)), control(model, std::move(out)) {}
  std::mutex mutex;
  Durability model;
  CutControl control;
};

// The FUSE callbacks are plain functions and reach the state through this pointer. It is set in
// main before the signal thread and the mount start, and points at a local of main.
CutFs* g = nullptr;

// A file removed while it is open has no path any more: its operations go by its descriptor.
std::string Backing(const char* path) { return path != nullptr ? g->model.backing().string() + path : std::string(); }
bool IsControl(const char* path) { return path != nullptr && std::strcmp(path, kControlName) == 0; }
// To be called right after the failed system call, before another call can change errno.
int Errno() { return -errno; }

// Runs `op` under the lock; EIO once the cut has come, or when the model failed.
template <class Op>
int Guarded(Op&& op) {
  // The mutex is not recursive, so `op` must not call Guarded or Mutating again. That is why
  // OpenExisting, which runs inside both, takes no lock itself.
  std::lock_guard lock(g->mutex);
  if (g->control.IsCut()) return -EIO;
  try {
    return op();
  } catch (const std::exception& e) {
    // An exception must not pass into libfuse, which is C code, so it ends here as an I/O error.
    std::cerr << "cutfs: " << e.what() << "\n";
    return -EIO;
  }
}

// A mutating operation: counted once it is made, which may bring the cut. `to` is the second
// path of a rename or a link, for the trace.
template <class Op>
int Mutating(const char* name, const char* path, const char* to, Op&& op) {
  return Guarded([&] {
    const int result = op();
    // Counted after `op`, so the crash states include this operation. The one that brings the cut
    // still returns its own result, and the next gets EIO. An operation that throws is not
    // counted.
    g->control.Count(name, path, to, result);
    return result;
  });
}

std::optional<struct stat> Lstat(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return st;
}

NodeId NodeOfFd(int fd) {
  struct stat st {};
  // Asking the descriptor works even when the file has lost its last name. The throw becomes EIO
  // in Guarded.
  if (::fstat(fd, &st) != 0) throw std::runtime_error(std::string("fstat: ") + std::strerror(errno));
  return g->model.Of(st);
}

void* Init(fuse_conn_info*, fuse_config* config) {
  // Programs see the inode numbers of the backing files, as GetAttr and ReadDir fill them in, and
  // not numbers made up by libfuse.
  config->use_ino = 1;
  // A file removed while it is open goes at once, as on a disk file system; libfuse would
  // otherwise rename it to a ".fuse_hidden" file, which a program walking its folders sees and a
  // cut leaves behind.
  config->hard_remove = 1;
  return nullptr;
}

int GetAttr(const char* path, struct stat* st, fuse_file_info* fi) {
  // Answered without the lock and without asking for the cut, so the control file can still be
  // found after it.
  if (IsControl(path)) {
    std::memset(st, 0, sizeof *st);
    st->st_mode = S_IFREG | 0600;
    st->st_nlink = 1;
    st->st_size = 0;
    return 0;
  }
  return Guarded([&] {
    // An open file is examined by its descriptor, because it may have no path any more; otherwise
    // lstat describes a link itself and not its target.
    const int r = fi != nullptr && fi->fh != kControlHandle ? ::fstat(static_cast<int>(fi->fh), st)
                                                            : ::lstat(Backing(path).c_str(), st);
    return r == 0 ? 0 : Errno();
  });
}

int Access(const char* path, int mask) {
  if (IsControl(path)) return 0;
  return Guarded([&] { return ::access(Backing(path).c_str(), mask) == 0 ? 0 : Errno(); });
}

int ReadLink(const char* path, char* buffer, size_t size) {
  return Guarded([&] {
    // readlink writes no NUL, so one byte is kept back for it. A longer target is cut to size - 1
    // bytes.
    const ssize_t n = ::readlink(Backing(path).c_str(), buffer, size - 1);
    if (n < 0) return Errno();
    buffer[n] = '\0';
    return 0;
  });
}

int ReadDir(const char* path, void* buffer, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags) {
  return Guarded([&] {
    DIR* dir = ::opendir(Backing(path).c_str());
    if (dir == nullptr) return Errno();
    while (const dirent* entry = ::readdir(dir)) {
      struct stat st {};
      st.st_ino = entry->d_ino;
      st.st_mode = static_cast<mode_t>(DTTOIF(entry->d_type));
      // Offset 0 tells libfuse that the whole listing comes in one call. The control file does not
      // appear, since only the backing folder's entries are passed on.
      if (fill(buffer, entry->d_name, &st, 0, static_cast<fuse_fill_dir_flags>(0)) != 0) break;
    }
    ::closedir(dir);
    return 0;
  });
}

int MakeNode(const char* path, mode_t mode, dev_t device) {
  return Mutating("mknod", path, nullptr, [&] {
    const std::string at = Backing(path);
    const int r = S_ISFIFO(mode) ? ::mkfifo(at.c_str(), mode) : ::mknod(at.c_str(), mode, device);
    if (r != 0) return Errno();
    // The model knows a node by its inode, which can be examined only once it exists. Pipes and
    // devices become kOther, which the crash states leave out.
    if (const auto st = Lstat(at)) g->model.Made(*st, S_ISREG(mode) ? Kind::kFile : Kind::kOther);
    return 0;
  });
}

int MakeDir(const char* path, mode_t mode) {
  return Mutating("mkdir", path, nullptr, [&] {
    const std::string at = Backing(path);
    if (::mkdir(at.c_str(), mode) != 0) return Errno();
    if (const auto st = Lstat(at)) g->model.Made(*st, Kind::kFolder);
    return 0;
  });
}

int SymLink(const char* target, const char* path) {
  return Mutating("symlink", path, nullptr, [&] {
    const std::string at = Backing(path);
    if (::symlink(target, at.c_str()) != 0) return Errno();
    // The target goes into the model, because the durable state makes the link anew from it and
    // not from the backing folder.
    if (const auto st = Lstat(at)) g->model.Made(*st, Kind::kLink, target);
    return 0;
  });
}

int Unlink(const char* path) {
  return Mutating("unlink", path, nullptr, [&] {
    const std::string at = Backing(path);
    // Examined first, since after the unlink the name no longer leads to the inode.
    const auto before = Lstat(at);
    // Must run while the name still leads to the file; after the unlink there is no path to reach
    // its bytes by.
    g->model.BeforeNameGoes(at);
    if (::unlink(at.c_str()) != 0) return Errno();
    // Told only after success, so a refused unlink does not count as a lost name.
    if (before) g->model.NameGone(*before);
    return 0;
  });
}

int RemoveDir(const char* path) {
  return Mutating("rmdir", path, nullptr, [&] {
    const std::string at = Backing(path);
    const auto before = Lstat(at);
    if (::rmdir(at.c_str()) != 0) return Errno();
    if (before) g->model.NameGone(*before);
    return 0;
  });
}

int Rename(const char* from, const char* to, unsigned int flags) {
  if (IsControl(from) || IsControl(to)) return -EPERM;
  return Mutating("rename", from, to, [&] {
    const std::string source = Backing(from), target = Backing(to);
    const auto moved = Lstat(source);
    const auto replaced = Lstat(target);
    // A target is replaced only if it exists, the two names are not being exchanged, and they are
    // not links to one inode, where rename leaves both in place.
    const bool replaces = replaced && !(flags & RENAME_EXCHANGE) && (!moved || moved->st_ino != replaced->st_ino);
    if (replaces) g->model.BeforeNameGoes(target);
    if (::renameat2(AT_FDCWD, source.c_str(), AT_FDCWD, target.c_str(), flags) != 0) return Errno();
    // A plain move or an exchange takes no name from an inode, so the model has nothing to record;
    // the folders' durable entries change only with their sync.
    if (!replaces) return 0;
    g->model.NameGone(*replaced);
    // Only a file over a file matters for the state that keeps the bytes as of the rename.
    if (moved && S_ISREG(moved->st_mode) && S_ISREG(replaced->st_mode))
      g->model.RenamedOver(g->model.Of(*moved), target);
    return 0;
  });
}

int Link(const char* from, const char* to) {
  // A link adds a name but no inode, so the model is not told of it here.
  return Mutating("link", from, to, [&] { return ::link(Backing(from).c_str(), Backing(to).c_str()) == 0 ? 0 : Errno(); });
}

int ChMod(const char* path, mode_t mode, fuse_file_info* fi) {
  return Mutating("chmod", path, nullptr, [&] {
    // With a handle the change goes by descriptor, which also reaches a file removed while open.
    const int r = fi != nullptr ? ::fchmod(static_cast<int>(fi->fh), mode) : ::chmod(Backing(path).c_str(), mode);
    return r == 0 ? 0 : Errno();
  });
}

int ChOwn(const char* path, uid_t uid, gid_t gid, fuse_file_info* fi) {
  return Mutating("chown", path, nullptr, [&] {
    const int r = fi != nullptr ? ::fchown(static_cast<int>(fi->fh), uid, gid)
                                : ::lchown(Backing(path).c_str(), uid, gid);
    return r == 0 ? 0 : Errno();
  });
}

int Truncate(const char* path, off_t size, fuse_file_info* fi) {
  // A shell writing a command with ">" truncates the file first, so this has to succeed and do
  // nothing.
  if (IsControl(path)) return 0;
  return Mutating("truncate", path, nullptr, [&] {
    const std::string at = Backing(path);
    const int fd = fi != nullptr ? static_cast<int>(fi->fh) : -1;
    std::optional<NodeId> id;
    // The node comes from the descriptor if there is one, else from the path. If neither finds a
    // node, the system call below gives the error.
    if (fd >= 0) {
      id = NodeOfFd(fd);
    } else if (const auto st = Lstat(at)) {
      id = g->model.Of(*st);
    }
    // Must come before the truncation, while the bytes that are about to go can still be read.
    if (id) g->model.BeforeDataChange(*id, fd, at);
    const int r = fd >= 0 ? ::ftruncate(fd, size) : ::truncate(at.c_str(), size);
    if (r != 0) return Errno();
    if (id) g->model.DataChanged(*id);
    return 0;
  });
}

int UTimens(const char* path, const timespec times[2], fuse_file_info* fi) {
  return Mutating("utimens", path, nullptr, [&] {
    // Without a handle the times of a link itself are set, not those of its target.
    const int r = fi != nullptr ? ::futimens(static_cast<int>(fi->fh), times)
                                : ::utimensat(AT_FDCWD, Backing(path).c_str(), times, AT_SYMLINK_NOFOLLOW);
    return r == 0 ? 0 : Errno();
  });
}

// Opens a file that exists; truncating it is a mutation.
int OpenExisting(const char* path, fuse_file_info* fi) {
  const std::string at = Backing(path);
  std::optional<NodeId> id;
  // The node is looked up and the model warned before the open, because the open itself drops the
  // old bytes. A plain open leaves `id` empty and is not counted.
  if (fi->flags & O_TRUNC) {
    if (const auto st = Lstat(at)) {
      id = g->model.Of(*st);
      g->model.BeforeDataChange(*id, -1, at);
    }
  }
  const int fd = ::open(at.c_str(), fi->flags);
  if (fd < 0) return Errno();
  fi->fh = static_cast<std::uint64_t>(fd);
  if (id) {
    g->model.DataChanged(*id);
    g->control.Count("open-truncate", path, nullptr, 0);
  }
  return 0;
}

int Open(const char* path, fuse_file_info* fi) {
  if (IsControl(path)) {
    fi->fh = kControlHandle;
    // GetAttr gives the control file size 0, and through the page cache a reader would stop there.
    // With direct_io the reads come to Read whatever the size.
    fi->direct_io = 1;
    return 0;
  }
  return Guarded([&] { return OpenExisting(path, fi); });
}

int Create(const char* path, mode_t mode, fuse_file_info* fi) {
  if (IsControl(path)) return Open(path, fi);
  return Mutating("create", path, nullptr, [&] {
    const std::string at = Backing(path);
    // A file that exists is opened as such, so the model does not take an old inode for a new one.
    // The lock is held from this check to the open, so no other operation of the mount comes
    // between.
    if (Lstat(at)) return OpenExisting(path, fi);
    const int fd = ::open(at.c_str(), fi->flags | O_CREAT, mode);
    if (fd < 0) return Errno();
    fi->fh = static_cast<std::uint64_t>(fd);
    struct stat st {};
    // Examined through the new descriptor, which surely is the file just made.
    if (::fstat(fd, &st) == 0) g->model.Made(st, Kind::kFile);
    return 0;
  });
}

int Read(const char* path, char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
  if (fi->fh == kControlHandle) {
    // Takes the lock itself and not through Guarded, which would answer EIO after the cut, just
    // when a harness wants to read the status.
    std::lock_guard lock(g->mutex);
    const std::string status = g->control.Status();
    if (offset >= static_cast<off_t>(status.size())) return 0;
    // The status "ops 5", "cut 0", "armed -1" has 21 bytes with its line ends. A read of 100 bytes
    // at offset 16 gives the last 5, and one at offset 21 gives 0, the end of the file.
    const size_t n = std::min(size, status.size() - static_cast<size_t>(offset));
    std::memcpy(buffer, status.data() + offset, n);
    return static_cast<int>(n);
  }
  (void)path;
  return Guarded([&] {
    const ssize_t n = ::pread(static_cast<int>(fi->fh), buffer, size, offset);
    return n < 0 ? Errno() : static_cast<int>(n);
  });
}

int Write(const char* path, const char* buffer, size_t size, off_t offset, fuse_file_info* fi) {
  if (fi->fh == kControlHandle) {
    std::lock_guard lock(g->mutex);
    // The buffer has no NUL, so its size goes along. Each write is taken as one whole command, and
    // one that is not known gives EINVAL.
    return g->control.Command(std::string(buffer, size)) ? static_cast<int>(size) : -EINVAL;
  }
  return Mutating("write", path, nullptr, [&] {
    const int fd = static_cast<int>(fi->fh);
    const NodeId id = NodeOfFd(fd);
    // Comes before pwrite for the same reason as in Truncate: afterwards the old bytes are
    // overwritten. DataChanged follows only a write that succeeded.
    g->model.BeforeDataChange(id, fd, Backing(path));
    const ssize_t n = ::pwrite(fd, buffer, size, offset);
    if (n < 0) return Errno();
    g->model.DataChanged(id);
    // May be less than `size`; the caller then sees a short write, as from the backing file.
    return static_cast<int>(n);
  });
}

int StatFs(const char* path, struct statvfs* st) {
  return Guarded([&] { return ::statvfs(Backing(path).c_str(), st) == 0 ? 0 : Errno(); });
}

int Release(const char*, fuse_file_info* fi) {
  // Needs neither the lock nor the check for the cut, so descriptors are still closed after it.
  if (fi->fh != kControlHandle) ::close(static_cast<int>(fi->fh));
  return 0;
}

// The file's bytes become durable; a folder's fsync is its fsyncdir.
int FSync(const char* path, int, fuse_file_info* fi) {
  if (fi->fh == kControlHandle) return 0;
  return Mutating("fsync", path, nullptr, [&] {
    const int fd = static_cast<int>(fi->fh);
    // The model works from the descriptor, so a file removed while open can still be synced.
    const NodeId id = NodeOfFd(fd);
    if (g->model.At(id).kind == Kind::kFolder) g->model.FolderSynced(id, Backing(path));
    else g->model.FileSynced(id, fd);
    return 0;
  });
}

int FSyncDir(const char* path, int, fuse_file_info*) {
  // Goes by path, because no opendir is set below and so there is no folder handle of our own to
  // use.
  return Mutating("fsyncdir", path, nullptr, [&] {
    const std::string at = Backing(path);
    const auto st = Lstat(at);
    if (!st) return Errno();
    g->model.FolderSynced(g->model.Of(*st), at);
    return 0;
  });
}

int FAllocate(const char* path, int mode, off_t offset, off_t length, fuse_file_info* fi) {
  return Mutating("fallocate", path, nullptr, [&] {
    const int fd = static_cast<int>(fi->fh);
    const NodeId id = NodeOfFd(fd);
    // Some modes of fallocate discard or move bytes, so it is treated as a change of data like a
    // write.
    g->model.BeforeDataChange(id, fd, Backing(path));
    if (::fallocate(fd, mode, offset, length) != 0) return Errno();
    g->model.DataChanged(id);
    return 0;
  });
}

fuse_operations Operations() {
  // Starts with every member null, so an operation not set here is left to libfuse.
  fuse_operations ops{};
  ops.init = Init;
  ops.getattr = GetAttr;
  ops.access = Access;
  ops.readlink = ReadLink;
  ops.readdir = ReadDir;
  ops.mknod = MakeNode;
  ops.mkdir = MakeDir;
  ops.symlink = SymLink;
  ops.unlink = Unlink;
  ops.rmdir = RemoveDir;
  ops.rename = Rename;
  ops.link = Link;
  ops.chmod = ChMod;
  ops.chown = ChOwn;
  ops.truncate = Truncate;
  ops.utimens = UTimens;
  ops.open = Open;
  ops.create = Create;
  ops.read = Read;
  ops.write = Write;
  ops.statfs = StatFs;
  ops.release = Release;
  ops.fsync = FSync;
  ops.fsyncdir = FSyncDir;
  ops.fallocate = FAllocate;
  return ops;
}

// SIGUSR1 cuts now: a thread of its own waits for it, so that the cut runs under the lock.
void CutOnSignal() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGUSR1);
  // Blocked before any other thread starts, because threads inherit the mask. Were SIGUSR1 open in
  // one of them, its default action would end the process and not reach sigwait.
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
  std::thread([set] {
    for (;;) {
      int signal = 0;
      if (sigwait(&set, &signal) != 0) continue;
      // An ordinary thread may wait for the mutex, which a signal handler must not do. The cut
      // therefore starts between two operations and never within one.
      std::lock_guard lock(g->mutex);
      g->control.CutNow();
    }
  }).detach();
}

constexpr const char kUsage[] =
    "usage: cutfs --store DIR --out DIR [--cut-after N] [--trace FILE] BACKING MOUNTPOINT [-d]\n"
    "\n"
    "Mounts BACKING at MOUNTPOINT, passing every operation through, and keeps what a power cut would\n"
    "leave: what existed at the mount, the bytes of each file as of its last fsync (copied into the\n"
    "store folder), the entries of each folder as of its last fsyncdir. At the cut it makes the three\n"
    "crash states into OUT/state1 (only what was synced), OUT/state2 (every name change, only synced\n"
    "bytes) and OUT/state3 (as 2, and a file renamed over another keeps its bytes of that rename),\n"
    "and OUT/state0, everything as it is (a control), writes OUT/cut, and fails every later\n"
    "operation with EIO.\n"
    "\n"
    "  --store DIR     where synced bytes are kept (emptied at the mount)\n"
    "  --out DIR       where the crash states are made at the cut\n"
    "  --cut-after N   cut once N mutating operations are made (write, create, mkdir, rename,\n"
    "                  unlink, rmdir, truncate, setattr, fsync, fsyncdir...)\n"
    "  --trace FILE    one line per counted operation: its number, name, path(s) and result\n"
    "  -d              FUSE debug output\n"
    "\n"
    "The cut also comes on SIGUSR1 or the command \"cut\" written to MOUNTPOINT/.cutfs; reading that\n"
    "file tells the operations counted (\"ops N\"), whether the cut came, and the armed count; \"arm N\"\n"
    "cuts after N more operations, \"disarm\" forgets it. Operations on \"-shm\" files are not counted.\n"
    "Runs in the foreground; fusermount3 -u MOUNTPOINT ends it.\n";

}  // namespace
}  // namespace dab::powertest

// Reads the options, records what the backing folder holds, and serves the mount until it ends. A
// wrong command line returns 2, a failed preparation 1, and otherwise the status of fuse_main is
// returned.
int main(int argc, char** argv) {
  using namespace dab::powertest;
  std::vector<std::string> positional, fuseExtra;
  std::string store, out, trace;
  long cutAfter = -1;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    }
    const bool valued = arg == "--store" || arg == "--out" || arg == "--cut-after" || arg == "--trace";
    // Checked before the branches below step `i` on to the value, so they never read past the last
    // argument.
    if (valued && i + 1 >= argc) {
      std::cerr << "cutfs: " << arg << " needs a value\n" << kUsage;
      return 2;
    }
    if (arg == "--store") store = argv[++i];
    else if (arg == "--out") out = argv[++i];
    else if (arg == "--cut-after") cutAfter = std::stol(argv[++i]);
    else if (arg == "--trace") trace = argv[++i];
    else if (arg == "-d") fuseExtra.push_back(arg);
    else if (arg.starts_with("-")) {
      std::cerr << "cutfs: unknown option " << arg << "\n" << kUsage;
      return 2;
    } else positional.push_back(arg);
  }
  if (positional.size() != 2 || store.empty() || out.empty()) {
    std::cerr << "cutfs: a backing folder, a mount point, --store and --out are needed\n" << kUsage;
    return 2;
  }
  // Ends with the harness that started it, which then cannot leave the mount behind.
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  // Absolute paths, so that a later change of the working directory does not matter.
  CutFs state(fs::absolute(positional[0]), fs::absolute(store), fs::absolute(out));
  g = &state;
  try {
    fs::create_directories(fs::absolute(out));
    // Must be done before the mount, so that the model starts from the files as they are before
    // the first operation.
    state.model.Scan();
  } catch (const std::exception& e) {
    std::cerr << "cutfs: " << e.what() << "\n";
    return 1;
  }
  // Nothing is counted yet, so 5 cuts after the fifth operation. With 0 the cut comes after the
  // first one, and not at once as with the command "arm 0".
  if (cutAfter >= 0) state.control.Arm(cutAfter);
  if (!trace.empty() && !state.control.Trace(trace)) {
    std::cerr << "cutfs: cannot write the trace " << trace << "\n";
    return 1;
  }
  // Before fuse_main, so that the threads libfuse starts inherit the blocked signal.
  CutOnSignal();

  // With -f libfuse does not fork into the background; a fork would leave the signal thread behind
  // in the parent.
  std::vector<std::string> args{argv[0], "-f", fs::absolute(positional[1]).string(), "-o",
                                "fsname=cutfs,subtype=cutfs,auto_unmount"};
  args.insert(args.end(), fuseExtra.begin(), fuseExtra.end());
  std::vector<char*> fuseArgv;
  // The pointers lead into the strings of `args`, which must not change from here until fuse_main
  // returns.
  for (std::string& a : args) fuseArgv.push_back(a.data());
  const fuse_operations ops = Operations();
  const int status = fuse_main(static_cast<int>(fuseArgv.size()), fuseArgv.data(), &ops, nullptr);
  std::cerr << "cutfs: " << state.control.Operations() << " operations counted\n";
  return status;
}
