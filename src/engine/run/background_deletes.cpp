/*
 * Callers of Add and one worker thread share a mutex-guarded queue; the worker deletes in queue
 * order and keeps any failure for Finish to report.
 */
#include "engine/run/background_deletes.h"

#include <utility>

#include "platform/files/pc_files.h"

namespace dab::engine {

void BackgroundDeletes::Add(std::vector<std::u16string> paths) {
  if (paths.empty()) return;
  {
    std::lock_guard lock(mutex_);
    for (std::u16string& path : paths) paths_.push_back(std::move(path));
    // Left true by an earlier Finish, this would let the restarted thread exit on an empty queue
    // while still joinable, so later paths would wait unserved.
    finishing_ = false;
  }
  if (!thread_.joinable()) thread_ = std::thread([this] { Serve(); });
  queued_.notify_one();
}

bool BackgroundDeletes::Finish() {
  if (thread_.joinable()) {
    {
      std::lock_guard lock(mutex_);
      finishing_ = true;
    }
    queued_.notify_one();
    thread_.join();
  }
  std::lock_guard lock(mutex_);
  // Not reset, so one failure also makes later calls return false.
  return !failed_;
}

void BackgroundDeletes::Serve() {
  std::unique_lock lock(mutex_);
  for (;;) {
    queued_.wait(lock, [&] { return finishing_ || !paths_.empty(); });
    if (paths_.empty()) return;  // finishing, and nothing left
    const std::u16string path = std::move(paths_.front());
    paths_.pop_front();
    // Add can queue more while the disk works.
    lock.unlock();
    const bool deleted = files::DeleteFile(path) == ERROR_SUCCESS;
    lock.lock();
    if (!deleted) failed_ = true;
  }
}

}  // namespace dab::engine
