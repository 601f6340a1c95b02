#pragma once
// A host file open for reading as a handset source's file.

#include <unistd.h>

#include <cerrno>

#include "handset/handset_source.h"
#include "handset/host_fd.h"

namespace dab::handset {

class HostSourceFile final : public SourceFile {
 public:
  HostSourceFile(HostFd fd, std::uint64_t size) : fd_(std::move(fd)), size_(size) {}
  std::uint64_t Size() const override { return size_; }
  HandsetStatus Read(std::span<std::uint8_t> into, std::size_t* got) override {
    *got = 0;
    while (*got < into.size()) {
      const ssize_t n = ::read(fd_.get(), into.data() + *got, into.size() - *got);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return kErrAccessDenied;
      if (n == 0) break;
      *got += static_cast<std::size_t>(n);
    }
    return kErrNone;
  }

 private:
  HostFd fd_;
  std::uint64_t size_;
};

}  // namespace dab::handset
