// Work shared with the kept threads: every piece runs once, whoever calls and however many.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/files/work_share.h"

namespace dab::files::detail {
namespace {

// Each piece marks its own slot: a slot counted twice or not at all is a fault.
void ExpectEveryPieceOnce(std::size_t count) {
  std::vector<std::atomic<int>> runs(count);
  ShareWork(count, [&](std::size_t i) { runs[i].fetch_add(1); });
  for (std::size_t i = 0; i < count; ++i) ASSERT_EQ(runs[i].load(), 1) << "piece " << i << " of " << count;
}

TEST(WorkShare, EveryPieceRunsOnceWhateverTheCount) {
  for (std::size_t count : {0u, 1u, 31u, 32u, 33u, 100u, 1000u, 10007u}) ExpectEveryPieceOnce(count);
}

TEST(WorkShare, CallersOnSeveralThreadsEachGetTheirOwnWorkDone) {
  std::vector<std::thread> callers;
  std::atomic<int> faults{0};
  for (int t = 0; t < 4; ++t) {
    callers.emplace_back([&] {
      for (int round = 0; round < 50; ++round) {
        std::vector<std::atomic<int>> runs(200);
        ShareWork(runs.size(), [&](std::size_t i) { runs[i].fetch_add(1); });
        for (auto& run : runs) faults += run.load() != 1;
      }
    });
  }
  for (auto& caller : callers) caller.join();
  EXPECT_EQ(faults.load(), 0);
}

// A child of fork() has none of its parent's threads: its work is done on its own thread.
TEST(WorkShare, AForkedChildDoesItsWorkAlone) {
  ExpectEveryPieceOnce(500);  // the threads are started in this process
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    std::vector<int> runs(500, 0);
    ShareWork(runs.size(), [&](std::size_t i) { ++runs[i]; });
    for (int run : runs)
      if (run != 1) _exit(1);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

}  // namespace
}  // namespace dab::files::detail
