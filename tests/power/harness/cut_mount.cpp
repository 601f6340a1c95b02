/*
 * Runs cutfs as a child process and drives it through the .cutfs file inside its mount. Mount
 * starts it and polls until that file appears; Command and Operations then write and read it,
 * while CutOutcome reads the result from the out folder, which outlives the unmount but is emptied
 * by the next Mount. pid_ ties the calls together: -1 means there is no child to end, which lets
 * the destructor call Unmount again without effect.
 */
#include "power/harness/cut_mount.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

extern char** environ;

namespace dab::powertest {
namespace {

using Clock = std::chrono::steady_clock;

// Starts a program found through PATH, with empty input and both output streams appended to the
// log. The caller must reap the returned pid; -1 means nothing was started.
pid_t Spawn(const std::vector<std::string>& args, const fs::path& log) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  // posix_spawnp wants writable char pointers, so they point into this copy, which has to live
  // until the call returns. The array must end in a null pointer.
  std::vector<std::string> copy = args;
  std::vector<char*> argv;
  for (std::string& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? pid : -1;
}

// Waits up to `limit` for `pid`; true when it ended.
bool WaitFor(pid_t pid, std::chrono::milliseconds limit, int* status) {
  const auto deadline = Clock::now() + limit;
  for (;;) {
    // Polling comes before the deadline check, so a child that has ended is still reaped when the
    // time is up.
    if (waitpid(pid, status, WNOHANG) == pid) return true;
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

int RunFusermount(const std::vector<std::string>& args, const fs::path& log) {
  const pid_t pid = Spawn(args, log);
  if (pid < 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string Tail(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  const std::string all = text.str();
  // Keeps error messages short: of a 1000 byte log, the last 600 bytes are returned.
  return all.size() > 600 ? all.substr(all.size() - 600) : all;
}

bool IsMounted(const fs::path& mountPoint) {
  std::ifstream mounts("/proc/self/mounts");
  std::string device, point, rest;
  // Reading the rest of the line puts the next round at the start of the next mount's entry.
  while (mounts >> device >> point && std::getline(mounts, rest))
    if (point == mountPoint.string()) return true;
  return false;
}

}  // namespace

std::optional<std::string> FuseUnavailable() {
  const int fd = ::open("/dev/fuse", O_RDWR | O_CLOEXEC);
  if (fd < 0) return std::string("cannot open /dev/fuse: ") + std::strerror(errno);
  ::close(fd);
  return std::nullopt;
}

std::optional<std::string> CutMount::Mount(const std::optional<fs::path>& trace) {
  fs::create_directories(place_.mountPoint);
  fs::create_directories(place_.backing);
  // A cut file left from the previous mount would make CutDone true before any new cut.
  fs::remove_all(place_.out);
  fs::create_directories(place_.out);
  std::vector<std::string> args{place_.cutfs, "--store", place_.store.string(), "--out", place_.out.string()};
  if (trace) args.insert(args.end(), {"--trace", trace->string()});
  args.insert(args.end(), {place_.backing.string(), place_.mountPoint.string()});
  pid_ = Spawn(args, place_.log);
  if (pid_ < 0) return "cannot start " + place_.cutfs + ": " + std::strerror(errno);
  // The control file is there once the mount serves.
  const fs::path control = place_.mountPoint / ".cutfs";
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  for (;;) {
    struct stat st {};
    if (::stat(control.c_str(), &st) == 0) return std::nullopt;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // The child has been reaped here, so Unmount must not wait for it or signal its pid.
      pid_ = -1;
      const std::string end = WIFEXITED(status) ? "exit " + std::to_string(WEXITSTATUS(status))
                                                : "signal " + std::to_string(WTERMSIG(status));
      return "cutfs could not mount " + place_.mountPoint.string() + " (" + end + "): " + Tail(place_.log);
    }
    if (Clock::now() >= deadline) {
      Unmount();
      return "cutfs did not mount " + place_.mountPoint.string() + " within 10 s: " + Tail(place_.log);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void CutMount::Unmount() {
  if (pid_ < 0) return;
  int status = 0;
  // A process that just died may hold the mount busy for a moment.
  bool ended = false;
  // Up to 50 tries with 20 ms pauses, about one second of waiting. Once fusermount3 succeeds there
  // is no further try, whether or not cutfs ends within its 10 s.
  for (int attempt = 0; attempt < 50 && !ended; ++attempt) {
    if (RunFusermount({"fusermount3", "-u", "-q", place_.mountPoint.string()}, place_.log) == 0) {
      ended = WaitFor(pid_, std::chrono::seconds(10), &status);
      break;
    }
    if (waitpid(pid_, &status, WNOHANG) == pid_) ended = true;
    else std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!ended) {
    // A lazy unmount (-z) detaches the mount even while it is busy. If cutfs still runs 5 s later
    // it is killed, and the last waitpid reaps it so that no zombie stays.
    RunFusermount({"fusermount3", "-u", "-z", "-q", place_.mountPoint.string()}, place_.log);
    if (!WaitFor(pid_, std::chrono::seconds(5), &status)) {
      kill(pid_, SIGKILL);
      waitpid(pid_, &status, 0);
    }
  }
  pid_ = -1;
  // cutfs ended: whatever it left mounted goes too.
  if (IsMounted(place_.mountPoint)) RunFusermount({"fusermount3", "-u", "-z", "-q", place_.mountPoint.string()}, place_.log);
}

bool CutMount::Command(const std::string& command) const {
  const int fd = ::open((place_.mountPoint / ".cutfs").c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // The whole command has to go in a single write; a short write counts as refused.
  const bool ok = ::write(fd, command.data(), command.size()) == static_cast<ssize_t>(command.size());
  ::close(fd);
  return ok;
}

long CutMount::Operations() const {
  std::ifstream in(place_.mountPoint / ".cutfs");
  std::string word;
  long operations = -1;
  if (in >> word >> operations && word == "ops") return operations;
  return -1;
}

// Returns an empty string when the file is missing, which the harness counts as a crash state not
// made, since it expects "ops " at the start.
std::string CutMount::CutOutcome() const {
  std::ifstream in(place_.out / "cut");
  std::string line;
  std::getline(in, line);
  return line;
}

}  // namespace dab::powertest
