#pragma once
// Deletes files on a thread of its own while the run goes on: for the run's own temporaries whose
// deletion nothing waits for (the discarded copies a shift set aside). On a disk that discards
// freed blocks as they go, freeing a file costs several renames' time; here it overlaps with the
// rest of the fetch instead of adding to it. It waits for the last deletion when it goes.

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace dab::engine {

class BackgroundDeletes {
 public:
  BackgroundDeletes() = default;
  BackgroundDeletes(const BackgroundDeletes&) = delete;
  BackgroundDeletes& operator=(const BackgroundDeletes&) = delete;
  ~BackgroundDeletes() { Finish(); }

  // Queues the files for deletion (the thread starts with the first).
  void Add(std::vector<std::u16string> paths);
  // Waits until every file queued is deleted. False when one could not be (it stays).
  bool Finish();

 private:
  void Serve();

  std::mutex mutex_;
  std::condition_variable queued_;
  std::deque<std::u16string> paths_;
  bool finishing_ = false;
  bool failed_ = false;
  std::thread thread_;
};

}  // namespace dab::engine
