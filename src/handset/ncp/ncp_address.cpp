/*
 * Reads the text that names an ncpd link into an NcpAddress and writes one back as text. Parsing
 * cuts from the outside in: the scheme, the query, one trailing slash, then the port, and what
 * remains is the host. A part that is absent keeps the default NcpAddress gives it.
 */
#include "handset/ncp/ncp_address.h"

#include <charconv>

namespace dab::handset::ncp {

namespace {

// Accepts a decimal number from 0 to max that fills the whole text. from_chars stops quietly at
// the first other character, so only the end check turns down "75x"; overflow comes back in ec.
std::optional<int> ParseNumber(std::string_view text, int max) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || text.empty() || value < 0 || value > max)
    return std::nullopt;
  return value;
}

// "+HH:MM", "-HH:MM", "+HH" or "-HHMM"-less forms: the sign is required, minutes optional.
std::optional<int> ParseOffset(std::string_view text) {
  if (text.size() < 2 || (text[0] != '+' && text[0] != '-')) return std::nullopt;
  const int sign = text[0] == '-' ? -1 : 1;
  text.remove_prefix(1);
  const std::size_t colon = text.find(':');
  const auto hours = ParseNumber(text.substr(0, colon), 14);
  if (!hours) return std::nullopt;
  int minutes = 0;
  if (colon != std::string_view::npos) {
    const auto parsed = ParseNumber(text.substr(colon + 1), 59);
    if (!parsed) return std::nullopt;
    minutes = *parsed;
  }
  // The sign covers the minutes too: "-03:30" gives -(3 * 60 + 30) = -210.
  return sign * (*hours * 60 + minutes);
}

}  // namespace

bool IsNcpAddress(std::string_view text) { return text.starts_with(kNcpScheme); }

std::optional<NcpAddress> ParseNcpAddress(std::string_view text, std::string* error) {
  auto fail = [&](const std::string& why) -> std::optional<NcpAddress> {
    if (error) *error = std::string(text) + ": " + why + " (expected ncp://HOST:PORT[?utc-offset=+HH:MM])";
    return std::nullopt;
  };
  if (!IsNcpAddress(text)) return fail("not an ncp:// address");
  std::string_view rest = text.substr(kNcpScheme.size());
  std::string_view query;
  if (const std::size_t mark = rest.find('?'); mark != std::string_view::npos) {
    query = rest.substr(mark + 1);
    rest = rest.substr(0, mark);
  }
  if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  NcpAddress address;
  // A colon promises a port: "host:" fails, while "host" alone keeps the default.
  if (const std::size_t colon = rest.rfind(':'); colon != std::string_view::npos) {
    const auto port = ParseNumber(rest.substr(colon + 1), 65535);
    if (!port || *port == 0) return fail("the port is not a number from 1 to 65535");
    address.port = static_cast<std::uint16_t>(*port);
    rest = rest.substr(0, colon);
  }
  if (!rest.empty()) address.host = std::string(rest);
  // Takes one item per turn. A bare "?" or one trailing '&' passes, an empty item before an '&'
  // fails as unknown, and a repeated utc-offset replaces the earlier one.
  while (!query.empty()) {
    const std::size_t amp = query.find('&');
    const std::string_view item = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    constexpr std::string_view kOffset = "utc-offset=";
    if (!item.starts_with(kOffset)) return fail("unknown setting " + std::string(item) + "; known: utc-offset");
    address.utcOffsetMinutes = ParseOffset(item.substr(kOffset.size()));
    if (!address.utcOffsetMinutes) return fail("utc-offset must be a sign, hours and minutes, such as +01:00");
  }
  return address;
}

// Leaves the clock offset out, so parsing the result does not bring it back.
std::string FormatNcpAddress(const NcpAddress& address) {
  return std::string(kNcpScheme) + address.host + ":" + std::to_string(address.port);
}

}  // namespace dab::handset::ncp
