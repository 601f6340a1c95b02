#pragma once
// A host file of the folder handset on Windows, open through kernel32 for reading: a handle owned
// for as long as the object lives, read from its start.

#include <utility>

#include "handset/handset_source.h"
#include "platform/win32/files/kernel32_files.h"

namespace dab::handset {

class OwnedHandle {
 public:
  OwnedHandle() = default;
  explicit OwnedHandle(win32::Handle handle) : handle_(handle) {}
  OwnedHandle(OwnedHandle&& other) noexcept : handle_(std::exchange(other.handle_, win32::kNoHandle)) {}
  OwnedHandle& operator=(OwnedHandle&& other) noexcept {
    if (this != &other) {
      Close();
      handle_ = std::exchange(other.handle_, win32::kNoHandle);
    }
    return *this;
  }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  ~OwnedHandle() { Close(); }

  win32::Handle get() const { return handle_; }
  explicit operator bool() const { return handle_ != win32::kNoHandle; }
  // Closes the handle; the system's answer (0 when it closed cleanly).
  std::uint32_t Close() {
    if (handle_ == win32::kNoHandle) return 0;
    return win32::Close(std::exchange(handle_, win32::kNoHandle));
  }

 private:
  win32::Handle handle_ = win32::kNoHandle;
};

class HandleSourceFile final : public SourceFile {
 public:
  HandleSourceFile(OwnedHandle handle, std::uint64_t size) : handle_(std::move(handle)), size_(size) {}
  std::uint64_t Size() const override { return size_; }
  HandsetStatus Read(std::span<std::uint8_t> into, std::size_t* got) override {
    *got = 0;
    while (*got < into.size()) {
      std::size_t n = 0;
      if (win32::Read(handle_.get(), into.data() + *got, into.size() - *got, &n) != 0) return kErrAccessDenied;
      if (n == 0) break;
      *got += n;
    }
    return kErrNone;
  }

 private:
  OwnedHandle handle_;
  std::uint64_t size_;
};

// The file at `host` opened for reading, never through a reparse point: kErrNone with the handle
// and the file's size, else kErrAccessDenied (a folder, a reparse point, a file that does not
// open).
HandsetStatus OpenHostFileForReading(const std::filesystem::path& host, OwnedHandle* handle, std::uint64_t* size);

}  // namespace dab::handset
