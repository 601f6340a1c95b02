#pragma once
// Where a handset linked through ncpd is found, as a user names it:
//   ncp://HOST:PORT[?utc-offset=+HH:MM]
// HOST and PORT are ncpd's socket (127.0.0.1:7501 by default). The handset keeps its files'
// times on its own clock, in its local time: utc-offset says how far that clock is ahead of UTC;
// without it the handset is taken to keep the PC's time zone.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dab::handset::ncp {

inline constexpr std::string_view kNcpScheme = "ncp://";
inline constexpr std::uint16_t kDefaultNcpPort = 7501;

struct NcpAddress {
  std::string host = "127.0.0.1";
  std::uint16_t port = kDefaultNcpPort;
  std::optional<int> utcOffsetMinutes;
};

bool IsNcpAddress(std::string_view text);
// Nothing, with what is wrong in *error, when the text is not such an address.
std::optional<NcpAddress> ParseNcpAddress(std::string_view text, std::string* error);
std::string FormatNcpAddress(const NcpAddress& address);

}  // namespace dab::handset::ncp
