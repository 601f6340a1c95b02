// The Windows build links no handset through ncpd (plptools runs on POSIX systems): connecting
// fails with a message that says so, and a socket never opens.

#include "handset/ncp/ncp_socket.h"

namespace dab::handset::ncp {

std::optional<NcpSocket> NcpSocket::Connect(const std::string& host, std::uint16_t port, std::string* error) {
  if (error)
    *error = "cannot connect to ncpd at " + host + ":" + std::to_string(port) +
             ": a handset linked through ncpd needs the Linux build";
  return std::nullopt;
}

bool NcpSocket::Send(std::span<const std::uint8_t>) { return false; }
bool NcpSocket::Send(std::string_view) { return false; }
bool NcpSocket::Receive(Bytes*) { return false; }
bool NcpSocket::ReadExactly(std::uint8_t*, std::size_t) { return false; }
void NcpSocket::Shutdown() {}

}  // namespace dab::handset::ncp
