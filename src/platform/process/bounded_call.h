#pragma once
// Runs a piece of work in a child process of its own, within limits of time, memory and output,
// and brings back what it wrote. A parser of outside input that spins, grows or writes without
// end is stopped there and reported, and this process goes on.
//
// The child is a copy of this process (fork): it runs `work` and nothing else, writes its result
// to the descriptor it is given, and ends without running this process's clean-up. Its standard
// input and output are /dev/null; its standard error is collected (the first part is kept, for
// messages). The memory it allocates is zeroed, as in a fresh process, so that it behaves the same
// on the same input whatever this process did before. Only a process that runs no other thread at
// the time may call this.

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace dab::process {

struct Limits {
  std::chrono::milliseconds time{10000};          // wall-clock time, and (rounded up) CPU time
  std::size_t memoryBytes = 512u << 20;           // memory the child may take beyond this process's
  std::size_t outputBytes = 256u << 20;           // what it may write as its result
  std::size_t errorBytes = 1u << 20;              // what it may write to standard error
};

struct Outcome {
  enum class Ending {
    kFinished,        // the work returned; exitCode is its answer
    kTimedOut,        // stopped at the time limit
    kOverMemory,      // stopped at the memory limit
    kTooMuchOutput,   // stopped at the output limit (result or standard error)
    kKilled,          // ended by a signal of its own (a crash)
    kNotStarted,      // the child could not be made
  };
  Ending ending = Ending::kNotStarted;
  int exitCode = -1;
  int signal = 0;
  std::string output;     // what the child wrote as its result
  std::string errorHead;  // the first kErrorHeadBytes of its standard error

  bool Finished() const { return ending == Ending::kFinished; }
  // For people: "did not finish within 5 seconds", "took more than 512 MiB of memory", ...
  std::string Describe(const Limits& limits) const;
};

inline constexpr std::size_t kErrorHeadBytes = 4096;

// Runs `work` in a child process; `work` writes its result to the descriptor it is given and
// returns the child's exit code (0 to 125).
Outcome RunBounded(const Limits& limits, const std::function<int(int resultFd)>& work);

// Writes all of `data` to `fd` (the child's helper); false when the descriptor refuses.
bool WriteAll(int fd, std::string_view data);

}  // namespace dab::process
