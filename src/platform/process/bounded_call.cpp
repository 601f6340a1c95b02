#include "platform/process/bounded_call.h"

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <fstream>
#include <optional>
#include <string_view>

#if defined(__SANITIZE_ADDRESS__)
#define DAB_UNDER_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DAB_UNDER_ADDRESS_SANITIZER 1
#endif
#endif

namespace dab::process {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPollInterval = std::chrono::milliseconds(10);

// A pipe whose ends close when it goes away.
struct Pipe {
  int read = -1;
  int write = -1;
  Pipe() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) == 0) {
      read = fds[0];
      write = fds[1];
    }
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  ~Pipe() {
    CloseRead();
    CloseWrite();
  }
  bool ok() const { return read >= 0 && write >= 0; }
  void CloseRead() {
    if (read >= 0) close(read);
    read = -1;
  }
  void CloseWrite() {
    if (write >= 0) close(write);
    write = -1;
  }
};

// Resident and virtual size of a process, in bytes (0 when they cannot be read).
struct MemoryUse {
  std::size_t virtualBytes = 0;
  std::size_t residentBytes = 0;
};

MemoryUse MemoryOf(const std::string& process) {
  std::ifstream statm("/proc/" + process + "/statm");
  std::size_t pages = 0, resident = 0;
  if (!(statm >> pages >> resident)) return {};
  const auto pageSize = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return {pages * pageSize, resident * pageSize};
}

[[noreturn]] void RunChild(const Limits& limits, const std::function<int(int)>& work, int resultFd, int errorFd,
                           std::size_t parentVirtualBytes) {
  // Nothing of this process's own handling: a signal ends the child, a closed pipe too, and a
  // crash ends it by its signal for the parent to name. Handlers the parent's process set for its
  // own crashes (a sanitizer's, a fuzzer's that saves the input it ran) are not the child's: the
  // work in the child is expected to fail on hostile input.
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXCPU, SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP}) {
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    sigaction(signal, &plain, nullptr);
  }
  const int nothing = open("/dev/null", O_RDWR | O_CLOEXEC);
  if (nothing >= 0) {
    dup2(nothing, STDIN_FILENO);
    dup2(nothing, STDOUT_FILENO);
  }
  dup2(errorFd, STDERR_FILENO);

  // A fork holds whatever its parent's heap held. Memory handed out here is zeroed, as in a fresh
  // process, so that work that reads memory it never wrote (libmdb does, on some damaged files)
  // does the same on the same input every time, whatever this process did before.
  mallopt(M_PERTURB, 0xFF);
  const auto seconds = static_cast<rlim_t>((limits.time.count() + 999) / 1000 + 1);
  const rlimit cpu{seconds, seconds + 1};
  setrlimit(RLIMIT_CPU, &cpu);
  const rlimit noCore{0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
#ifndef DAB_UNDER_ADDRESS_SANITIZER
  // The address sanitizer reserves far more address space than any limit allows; there the
  // parent's watch of the resident size is the only memory bound.
  if (parentVirtualBytes > 0) {
    const rlim_t bytes = static_cast<rlim_t>(parentVirtualBytes + limits.memoryBytes);
    const rlimit memory{bytes, bytes};
    setrlimit(RLIMIT_AS, &memory);
  }
#else
  (void)parentVirtualBytes;
#endif
  int code = 125;
  try {
    code = work(resultFd);
  } catch (...) {
    code = 125;
  }
  _exit(code);
}

}  // namespace

bool WriteAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t written = ::write(fd, data.data(), data.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

std::string Outcome::Describe(const Limits& limits) const {
  switch (ending) {
    case Ending::kFinished:
      return exitCode == 0 ? "finished" : "ended with status " + std::to_string(exitCode);
    case Ending::kTimedOut:
      return "did not finish within " + std::to_string((limits.time.count() + 999) / 1000) + " seconds";
    case Ending::kOverMemory:
      return "took more than " + std::to_string(limits.memoryBytes >> 20) + " MiB of memory";
    case Ending::kTooMuchOutput:
      return "wrote more than its limit of output";
    case Ending::kKilled:
      return "crashed (signal " + std::to_string(signal) + ")";
    case Ending::kNotStarted:
      return "could not be started";
  }
  return "ended";
}

Outcome RunBounded(const Limits& limits, const std::function<int(int resultFd)>& work) {
  Outcome outcome;
  Pipe result;
  Pipe error;
  if (!result.ok() || !error.ok()) return outcome;
  const MemoryUse parent = MemoryOf("self");
  const Clock::time_point deadline = Clock::now() + limits.time;

  const pid_t child = fork();
  if (child < 0) return outcome;
  if (child == 0) {
    result.CloseRead();
    error.CloseRead();
    RunChild(limits, work, result.write, error.write, parent.virtualBytes);
  }
  result.CloseWrite();
  error.CloseWrite();
  const std::string process = std::to_string(child);

  std::size_t errorBytes = 0;
  bool resultOpen = true, errorOpen = true;
  std::array<char, 65536> buffer{};
  std::optional<Outcome::Ending> stopped;
  int status = 0;
  bool exited = false;
  while (!stopped) {
    std::array<pollfd, 2> fds{};
    nfds_t count = 0;
    if (resultOpen) fds[count++] = {result.read, POLLIN, 0};
    if (errorOpen) fds[count++] = {error.read, POLLIN, 0};
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    const int wait = static_cast<int>(std::max<long long>(0, std::min<long long>(left.count(), kPollInterval.count())));
    if (count > 0) {
      poll(fds.data(), count, wait);
    } else {
      usleep(static_cast<useconds_t>(std::min(wait, 5) * 1000));
    }
    for (nfds_t i = 0; i < count; ++i) {
      if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      const ssize_t got = ::read(fds[i].fd, buffer.data(), buffer.size());
      if (got < 0 && errno == EINTR) continue;
      const bool isResult = fds[i].fd == result.read;
      if (got <= 0) {
        (isResult ? resultOpen : errorOpen) = false;
        continue;
      }
      const std::string_view chunk(buffer.data(), static_cast<std::size_t>(got));
      if (isResult) {
        if (outcome.output.size() + chunk.size() > limits.outputBytes) stopped = Outcome::Ending::kTooMuchOutput;
        else outcome.output.append(chunk);
      } else {
        errorBytes += chunk.size();
        if (outcome.errorHead.size() < kErrorHeadBytes)
          outcome.errorHead.append(chunk.substr(0, kErrorHeadBytes - outcome.errorHead.size()));
        if (errorBytes > limits.errorBytes) stopped = Outcome::Ending::kTooMuchOutput;
      }
    }
    if (stopped) break;
    if (!resultOpen && !errorOpen) {
      const pid_t done = waitpid(child, &status, WNOHANG);
      if (done == child) {
        exited = true;
        break;
      }
    }
    if (MemoryOf(process).residentBytes > parent.residentBytes + limits.memoryBytes) {
      stopped = Outcome::Ending::kOverMemory;
    } else if (Clock::now() >= deadline) {
      stopped = Outcome::Ending::kTimedOut;
    }
  }
  if (!exited) {
    if (stopped) kill(child, SIGKILL);
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
  }
  if (stopped) {
    outcome.ending = *stopped;
  } else if (WIFEXITED(status)) {
    outcome.ending = Outcome::Ending::kFinished;
    outcome.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    outcome.signal = WTERMSIG(status);
    // The CPU limit's signal is the time limit; the memory limit shows as a failed allocation.
    outcome.ending = outcome.signal == SIGXCPU || outcome.signal == SIGKILL ? Outcome::Ending::kTimedOut
                                                                            : Outcome::Ending::kKilled;
  }
  return outcome;
}

}  // namespace dab::process
