// The moves and the ends of the objects that own an open file, a lock or a confinement: each
// gives up what it owns (Close, Release) before it takes another's.

#include <utility>

#include "platform/files/pc_files.h"

namespace dab::files {

File::File(File&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      host_(std::move(other.host_)),
      madeAt_(std::move(other.madeAt_)),
      place_(std::move(other.place_)) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    host_ = std::move(other.host_);
    madeAt_ = std::move(other.madeAt_);
    place_ = std::move(other.place_);
  }
  return *this;
}

File::~File() { Close(); }

FileLock::FileLock(FileLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    Release();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FileLock::~FileLock() { Release(); }

ConfinedFolder::ConfinedFolder(ConfinedFolder&& other) noexcept : id_(std::exchange(other.id_, 0)) {}

ConfinedFolder& ConfinedFolder::operator=(ConfinedFolder&& other) noexcept {
  if (this != &other) {
    Release();
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

ConfinedFolder::~ConfinedFolder() { Release(); }

}  // namespace dab::files
