#pragma once
// One TCP connection to ncpd (or from a client, on the simulator's side): frames of a 4-byte
// big-endian length and that many bytes, in both directions. Reads wait at most the timeout.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "handset/byte_io.h"
#include "handset/host_fd.h"

namespace dab::handset::ncp {

// No frame on this socket is larger (the biggest the file service sends is a few KiB); a longer
// length is a broken link, not a frame to wait for.
inline constexpr std::uint32_t kMaxFrame = 1u << 20;

class NcpSocket {
 public:
  NcpSocket() = default;
  explicit NcpSocket(HostFd fd) : fd_(std::move(fd)) {}

  // Nothing, with the reason in *error, when nothing listens there.
  static std::optional<NcpSocket> Connect(const std::string& host, std::uint16_t port, std::string* error);

  bool Send(std::span<const std::uint8_t> frame);
  bool Send(std::string_view text);  // a text frame with its NUL, as ncpd's commands are
  // False when the link fails, the peer closes, the timeout passes or the length is too large.
  bool Receive(Bytes* frame);
  void SetTimeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }
  // Ends both directions at once (another thread's Receive returns false).
  void Shutdown();
  bool IsOpen() const { return static_cast<bool>(fd_); }

 private:
  bool ReadExactly(std::uint8_t* into, std::size_t count);

  HostFd fd_;
  std::chrono::milliseconds timeout_{30000};
};

// The text of a frame up to its first NUL (ncpd's answers and commands are such texts).
inline std::string FrameText(std::span<const std::uint8_t> frame) {
  std::string text;
  for (std::uint8_t byte : frame) {
    if (byte == 0) break;
    text.push_back(static_cast<char>(byte));
  }
  return text;
}

}  // namespace dab::handset::ncp
