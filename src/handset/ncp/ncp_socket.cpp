/*
 * Opens TCP connections by host name and carries length-prefixed frames over them. Both forms of
 * Send end in one loop that writes header and payload from a single buffer; Receive reads the
 * header, checks the length and then reads the body, both through ReadExactly. A failed call
 * leaves the socket open, so the caller decides when to drop it.
 */
#include "handset/ncp/ncp_socket.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace dab::handset::ncp {

std::optional<NcpSocket> NcpSocket::Connect(const std::string& host, std::uint16_t port, std::string* error) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (const int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0) {
    if (error) *error = "cannot resolve " + host + ": " + ::gai_strerror(rc);
    return std::nullopt;
  }
  std::string reason = "no address";
  // The addresses are tried in turn until one connects; reason keeps the last connect failure.
  for (addrinfo* at = found; at; at = at->ai_next) {
    HostFd fd(::socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC, at->ai_protocol));
    if (!fd) continue;
    if (::connect(fd.get(), at->ai_addr, at->ai_addrlen) == 0) {
      ::freeaddrinfo(found);
      // Requests are small and wait for an answer, so Nagle's delay would slow the exchange.
      const int one = 1;
      ::setsockopt(fd.get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
      return NcpSocket(std::move(fd));
    }
    reason = std::strerror(errno);
  }
  ::freeaddrinfo(found);
  if (error) *error = "cannot connect to ncpd at " + host + ":" + service + ": " + reason;
  return std::nullopt;
}

bool NcpSocket::Send(std::span<const std::uint8_t> frame) {
  if (!fd_ || frame.size() > kMaxFrame) return false;
  Bytes out(4 + frame.size());
  const auto length = static_cast<std::uint32_t>(frame.size());
  // Most significant byte first: 300 bytes, 0x12C, give 00 00 01 2C.
  out[0] = static_cast<std::uint8_t>(length >> 24);
  out[1] = static_cast<std::uint8_t>(length >> 16);
  out[2] = static_cast<std::uint8_t>(length >> 8);
  out[3] = static_cast<std::uint8_t>(length);
  std::memcpy(out.data() + 4, frame.data(), frame.size());
  std::size_t sent = 0;
  while (sent < out.size()) {
    // With MSG_NOSIGNAL a closed peer gives an error here instead of a SIGPIPE that ends the
    // process.
    const ssize_t n = ::send(fd_.get(), out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

bool NcpSocket::Send(std::string_view text) {
  Bytes frame(text.begin(), text.end());
  frame.push_back(0);
  return Send(std::span<const std::uint8_t>(frame));
}

bool NcpSocket::ReadExactly(std::uint8_t* into, std::size_t count) {
  std::size_t got = 0;
  while (got < count) {
    // The timeout starts anew for each wait, so a frame arriving in pieces may take longer in
    // total.
    pollfd waiting{fd_.get(), POLLIN, 0};
    const int ready = ::poll(&waiting, 1, static_cast<int>(timeout_.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    const ssize_t n = ::recv(fd_.get(), into + got, count - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

bool NcpSocket::Receive(Bytes* frame) {
  if (!fd_) return false;
  std::uint8_t header[4];
  if (!ReadExactly(header, sizeof header)) return false;
  const std::uint32_t length = (std::uint32_t{header[0]} << 24) | (std::uint32_t{header[1]} << 16) |
                               (std::uint32_t{header[2]} << 8) | header[3];
  // Checked before the resize, so a corrupt header cannot ask for up to 4 GiB.
  if (length > kMaxFrame) return false;
  frame->resize(length);
  return ReadExactly(frame->data(), length);
}

void NcpSocket::Shutdown() {
  // The descriptor stays open, so its number cannot be reused while another thread still waits on
  // it.
  if (fd_) ::shutdown(fd_.get(), SHUT_RDWR);
}

}  // namespace dab::handset::ncp
