/*
 * Converts GUIDs to and from their braced text. Both ParseGuid overloads run the same template,
 * which works on fixed positions, and the UTF-16 formatter widens the result of the UTF-8 one.
 */
#include "platform/base/guid.h"

#include <cstdio>

#include "platform/base/text.h"

namespace dab {
namespace {

int HexDigit(char32_t c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

template <class Text>
std::optional<GUID> ParseBraced(Text text) {
  // 38 is 32 digits, 4 dashes and 2 braces. Checking the size first keeps the fixed indexes below
  // in range.
  if (text.size() != 38 || text[0] != '{' || text[37] != '}') return std::nullopt;
  for (std::size_t dash : {9u, 14u, 19u, 24u})
    if (text[dash] != '-') return std::nullopt;
  auto hex = [&](std::size_t pos, std::size_t count, std::uint64_t* value) {
    *value = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
      // A negative char turns into a very large char32_t, which matches no digit range and is
      // refused.
      int digit = HexDigit(static_cast<char32_t>(text[i]));
      if (digit < 0) return false;
      *value = *value * 16 + static_cast<std::uint64_t>(digit);
    }
    return true;
  };
  GUID g;
  std::uint64_t v = 0;
  if (!hex(1, 8, &v)) return std::nullopt;
  g.Data1 = static_cast<std::uint32_t>(v);
  if (!hex(10, 4, &v)) return std::nullopt;
  g.Data2 = static_cast<std::uint16_t>(v);
  if (!hex(15, 4, &v)) return std::nullopt;
  g.Data3 = static_cast<std::uint16_t>(v);
  for (std::size_t i = 0; i < 8; ++i) {
    // Skips the dash at 24: bytes 0 and 1 are read at 20 and 22, bytes 2 to 7 at 25, 27 and so on
    // to 35.
    std::size_t pos = i < 2 ? 20 + 2 * i : 25 + 2 * (i - 2);
    if (!hex(pos, 2, &v)) return std::nullopt;
    g.Data4[i] = static_cast<std::uint8_t>(v);
  }
  return g;
}

}  // namespace

std::optional<GUID> ParseGuid(std::u16string_view text) { return ParseBraced(text); }
std::optional<GUID> ParseGuid(std::string_view text) { return ParseBraced(text); }

std::string FormatGuidUtf8(const GUID& g) {
  // 38 characters and the NUL.
  char buffer[39];
  std::snprintf(buffer, sizeof buffer, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", g.Data1, g.Data2,
                g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
                g.Data4[7]);
  return buffer;
}

std::u16string FormatGuid(const GUID& guid) { return text::FromUtf8(FormatGuidUtf8(guid)); }

}  // namespace dab
