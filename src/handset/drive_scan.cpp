#include "handset/drive_scan.h"

#include <algorithm>
#include <system_error>

#include "platform/base/text.h"

namespace dab::handset {

std::u16string ChildKey(const ScannedFolder& parent, std::u16string_view name) {
  std::u16string key;
  key.reserve(parent.key.size() + 1 + name.size());
  key = parent.key;
  if (!parent.root) key += u'\\';
  key += text::FoldName(name);
  return key;
}

DriveScanner::DriveScanner(const HandsetFolder& folder, std::filesystem::path rootHost, std::u16string rootKey,
                           std::size_t maxEntries, unsigned workers)
    : folder_(folder), maxEntries_(maxEntries) {
  folders_.push_back({std::move(rootHost), std::move(rootKey), true, {}, false});
  pending_.push_back(0);
  for (unsigned i = 1; i < workers; ++i) {
    try {
      threads_.emplace_back([this] { Work(); });
    } catch (const std::system_error&) {
      break;  // fewer threads only make the reading slower
    }
  }
}

DriveScanner::~DriveScanner() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  threads_.clear();
}

ScannedFolder& DriveScanner::Folder(std::size_t index) {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (failure_) std::rethrow_exception(failure_);
    ScannedFolder& folder = folders_[index];
    if (folder.done) return folder;
    if (!pending_.empty()) {
      ReadNext(lock);
    } else {
      changed_.wait(lock);
    }
  }
}

void DriveScanner::Release(std::size_t index) {
  {
    std::lock_guard lock(mutex_);
    ScannedFolder& folder = folders_[index];
    readAhead_ -= std::min(readAhead_, folder.entries.size());
    // Assigning {} would keep the capacity: the memory goes only with the vector.
    std::vector<ScannedEntry>().swap(folder.entries);
    std::filesystem::path().swap(folder.host);
  }
  changed_.notify_all();
}

void DriveScanner::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] {
      return stopping_ || failure_ || busy_ == 0 || (!pending_.empty() && readAhead_ < kReadAheadEntries);
    });
    if (stopping_ || failure_ || pending_.empty()) return;  // nothing pending and nothing being read: all read
    if (readAhead_ >= kReadAheadEntries) {
      // Far enough ahead: the listing's thread reads what it needs itself.
      changed_.wait(lock, [&] { return stopping_ || failure_ || readAhead_ < kReadAheadEntries; });
      continue;
    }
    ReadNext(lock);
  }
}

void DriveScanner::ReadNext(std::unique_lock<std::mutex>& lock) {
  ScannedFolder& folder = folders_[pending_.front()];
  pending_.pop_front();
  ++busy_;
  lock.unlock();
  std::vector<ScannedFolder> found;
  std::exception_ptr failure;
  try {
    Read(folder, &found);
  } catch (...) {
    failure = std::current_exception();
  }
  lock.lock();
  --busy_;
  if (failure && !failure_) failure_ = failure;
  // Its folders are read next, ahead of those found before, in the order the listing takes them.
  std::size_t next = folders_.size();
  std::vector<std::size_t> indices;
  indices.reserve(found.size());
  for (ScannedEntry& entry : folder.entries) {
    if (entry.folder == kNoFolder) continue;
    entry.folder = next++;
    indices.push_back(entry.folder);
  }
  for (ScannedFolder& child : found) folders_.push_back(std::move(child));
  pending_.insert(pending_.begin(), indices.begin(), indices.end());
  readAhead_ += folder.entries.size();
  folder.done = true;
  changed_.notify_all();
}

}  // namespace dab::handset
