// Work in a bounded child: its result comes back; work that spins, grows, writes without end or
// crashes is stopped and named, and the caller goes on.

#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>
#include <cstring>
#include <string>
#include <vector>

#include "platform/process/bounded_call.h"

namespace dab::process {
namespace {

// The child runs without the crash handlers of its parent's process (a sanitizer's among them):
// in every build a crash ends it by its own signal.
constexpr const char* kCrashed = "crashed (signal 11)";

Limits Small() {
  Limits limits;
  limits.time = std::chrono::milliseconds(1500);
  limits.memoryBytes = 64u << 20;
  limits.outputBytes = 1u << 20;
  limits.errorBytes = 64u << 10;
  return limits;
}

TEST(BoundedCall, TheChildsResultAndExitCodeComeBackWithTheHeadOfItsErrorOutput) {
  const Outcome outcome = RunBounded(Small(), [](int fd) {
    std::fputs("a warning\n", stderr);
    std::fflush(stderr);
    std::fputs("not on the caller's output\n", stdout);
    return WriteAll(fd, std::string(200000, 'r')) ? 7 : 1;
  });
  ASSERT_TRUE(outcome.Finished()) << outcome.Describe(Small());
  EXPECT_EQ(outcome.exitCode, 7);
  EXPECT_EQ(outcome.output, std::string(200000, 'r'));
  EXPECT_EQ(outcome.errorHead, "a warning\n");
}

struct Runaway {
  const char* what;
  std::function<int(int)> work;
  Outcome::Ending ending;
  const char* described;
};

TEST(BoundedCall, WorkThatRunsAwayIsStoppedAndNamed) {
  const std::vector<Runaway> cases = {
      {"spins", [](int) { for (;;) asm volatile(""); return 0; }, Outcome::Ending::kTimedOut,
       "did not finish within 2 seconds"},
      {"sleeps", [](int) { for (;;) pause(); return 0; }, Outcome::Ending::kTimedOut, "did not finish within"},
      {"grows",
       [](int) {
         std::vector<char*> blocks;
         for (;;) {
           char* block = static_cast<char*>(std::malloc(1u << 20));
           if (block == nullptr) return 3;
           std::memset(block, 1, 1u << 20);
           blocks.push_back(block);
         }
       },
       Outcome::Ending::kOverMemory, "took more than 64 MiB of memory"},
      {"writes its result without end",
       [](int fd) { for (std::string chunk(4096, 'x');;) if (!WriteAll(fd, chunk)) return 1; },
       Outcome::Ending::kTooMuchOutput, "wrote more than its limit"},
      {"writes errors without end",
       [](int) { for (;;) std::fputs("warning: invalid page buffer\n", stderr); return 0; },
       Outcome::Ending::kTooMuchOutput, "wrote more than its limit"},
      {"crashes", [](int) { std::raise(SIGSEGV); return 0; }, Outcome::Ending::kKilled, kCrashed},
  };
  for (const Runaway& c : cases) {
    SCOPED_TRACE(c.what);
    const auto start = std::chrono::steady_clock::now();
    const Outcome outcome = RunBounded(Small(), c.work);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20)) << "stopped, not waited for";
    // A child that grows may also meet its address-space limit first and end by itself.
    if (c.ending == Outcome::Ending::kOverMemory && outcome.Finished()) {
      EXPECT_EQ(outcome.exitCode, 3);
      continue;
    }
    EXPECT_EQ(outcome.ending, c.ending);
    EXPECT_NE(outcome.Describe(Small()).find(c.described), std::string::npos) << outcome.Describe(Small());
  }
}

}  // namespace
}  // namespace dab::process
