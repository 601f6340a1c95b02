#include "platform/files/work_share.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace dab::files::detail {
namespace {

// Work for the processor: a few threads, each taking several pieces at a time.
constexpr std::size_t kPiecesPerTake = 8;   // taken at a time, so the shared counter stays cool
constexpr std::size_t kWorthSharing = 32;   // fewer pieces are not worth waking a thread for
constexpr unsigned kMostHelpers = 3;
// Work that waits for the disk: more threads than cores are worth it, one piece at a time.
constexpr std::size_t kWaitsWorthSharing = 2;
constexpr unsigned kWaitingHelpers = 15;

// One piece of shared work at a time: the threads wait for a job, take pieces until none are
// left, and the caller waits for the last of them.
class Helpers {
 public:
  Helpers(unsigned count, std::size_t piecesPerTake) : owner_(getpid()), piecesPerTake_(piecesPerTake) {
    for (unsigned i = 0; i < count; ++i) threads_.emplace_back([this] { Serve(); });
  }

  bool Usable() const { return !threads_.empty() && getpid() == owner_; }

  void Run(std::size_t count, const std::function<void(std::size_t)>& piece) {
    std::lock_guard one(running_);  // one shared job at a time
    {
      std::lock_guard lock(mutex_);
      job_ = &piece;
      count_ = count;
      next_.store(0);
      working_ = 0;
      ++generation_;
    }
    changed_.notify_all();
    Take(piece, count);
    std::unique_lock lock(mutex_);
    // The job is over once every piece is taken and no helper is still inside one.
    done_.wait(lock, [&] { return working_ == 0; });
    job_ = nullptr;
  }

 private:
  void Take(const std::function<void(std::size_t)>& piece, std::size_t count) {
    for (;;) {
      const std::size_t first = next_.fetch_add(piecesPerTake_);
      if (first >= count) return;
      const std::size_t last = std::min(count, first + piecesPerTake_);
      for (std::size_t i = first; i < last; ++i) piece(i);
    }
  }

  void Serve() {
    std::unique_lock lock(mutex_);
    unsigned long seen = 0;
    for (;;) {
      changed_.wait(lock, [&] { return generation_ != seen; });
      seen = generation_;
      if (job_ == nullptr) continue;
      const std::function<void(std::size_t)>* job = job_;
      const std::size_t count = count_;
      ++working_;
      lock.unlock();
      Take(*job, count);
      lock.lock();
      if (--working_ == 0) done_.notify_all();
    }
  }

  const pid_t owner_;
  const std::size_t piecesPerTake_;
  std::mutex running_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::condition_variable done_;
  const std::function<void(std::size_t)>* job_ = nullptr;
  std::size_t count_ = 0;
  std::atomic<std::size_t> next_{0};
  unsigned working_ = 0;
  unsigned long generation_ = 0;
  std::vector<std::thread> threads_;
};

// Never destroyed: the threads wait until the process ends.
Helpers& ProcessorHelpers() {
  static Helpers* helpers = [] {
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    return new Helpers(std::min(kMostHelpers, cores - 1), kPiecesPerTake);
  }();
  return *helpers;
}

Helpers& WaitingHelpers() {
  static Helpers* helpers = new Helpers(kWaitingHelpers, 1);
  return *helpers;
}

void Share(Helpers& helpers, std::size_t count, const std::function<void(std::size_t)>& piece) {
  if (helpers.Usable()) {
    helpers.Run(count, piece);
    return;
  }
  for (std::size_t i = 0; i < count; ++i) piece(i);
}

}  // namespace

void ShareWork(std::size_t count, const std::function<void(std::size_t)>& piece) {
  if (count >= kWorthSharing) return Share(ProcessorHelpers(), count, piece);
  for (std::size_t i = 0; i < count; ++i) piece(i);
}

void ShareWaits(std::size_t count, const std::function<void(std::size_t)>& piece) {
  if (count >= kWaitsWorthSharing) return Share(WaitingHelpers(), count, piece);
  for (std::size_t i = 0; i < count; ++i) piece(i);
}

}  // namespace dab::files::detail
