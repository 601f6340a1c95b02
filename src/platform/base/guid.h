#pragma once
// GUID: the 16-byte identity of classes and interfaces, with the braced text form
// {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct GUID {
  std::uint32_t Data1 = 0;
  std::uint16_t Data2 = 0;
  std::uint16_t Data3 = 0;
  std::array<std::uint8_t, 8> Data4{};

  friend constexpr bool operator==(const GUID&, const GUID&) = default;
};

using IID = GUID;
using CLSID = GUID;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

namespace dab {

// Parses the braced form (hex digits in either case). Returns nothing for any other text.
std::optional<GUID> ParseGuid(std::u16string_view text);
std::optional<GUID> ParseGuid(std::string_view text);

// The braced form in upper case, as the registry stores class ids.
std::u16string FormatGuid(const GUID& guid);
std::string FormatGuidUtf8(const GUID& guid);

// For literals in code: MakeGuid("{DA10003F-B417-4DBE-A13A-AB798F48E4FD}").
// A malformed literal is a programming error and fails at compile time in constant evaluation.
consteval GUID MakeGuid(std::string_view text) {
  auto hex = [&](std::size_t pos, std::size_t count) {
    std::uint64_t value = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
      char c = text[i];
      int digit = c >= '0' && c <= '9'   ? c - '0'
                  : c >= 'a' && c <= 'f' ? c - 'a' + 10
                  : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                         : throw "bad hex digit in GUID literal";
      value = value * 16 + static_cast<std::uint64_t>(digit);
    }
    return value;
  };
  if (text.size() != 38 || text[0] != '{' || text[9] != '-' || text[14] != '-' || text[19] != '-' ||
      text[24] != '-' || text[37] != '}')
    throw "malformed GUID literal";
  GUID g;
  g.Data1 = static_cast<std::uint32_t>(hex(1, 8));
  g.Data2 = static_cast<std::uint16_t>(hex(10, 4));
  g.Data3 = static_cast<std::uint16_t>(hex(15, 4));
  g.Data4[0] = static_cast<std::uint8_t>(hex(20, 2));
  g.Data4[1] = static_cast<std::uint8_t>(hex(22, 2));
  for (std::size_t i = 0; i < 6; ++i) g.Data4[2 + i] = static_cast<std::uint8_t>(hex(25 + 2 * i, 2));
  return g;
}

}  // namespace dab

inline constexpr GUID GUID_NULL{};
