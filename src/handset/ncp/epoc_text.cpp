#include "handset/ncp/epoc_text.h"

#include <array>

namespace dab::handset::ncp {

namespace {

// Windows-1252 bytes 0x80 to 0x9F; 0 where the code page leaves the byte undefined.
constexpr std::array<char16_t, 32> kHighControls = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

char16_t FromByte(unsigned char byte) {
  if (byte >= 0x80 && byte <= 0x9F) {
    const char16_t mapped = kHighControls[byte - 0x80];
    return mapped ? mapped : byte;  // an undefined byte keeps its own value
  }
  return byte;
}

std::optional<unsigned char> ToByte(char16_t unit) {
  if (unit == 0) return std::nullopt;
  if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) return static_cast<unsigned char>(unit);
  for (std::size_t i = 0; i < kHighControls.size(); ++i) {
    if (kHighControls[i] == unit) return static_cast<unsigned char>(0x80 + i);
  }
  // The bytes the code page leaves undefined come back as themselves.
  if (unit >= 0x80 && unit <= 0x9F && kHighControls[unit - 0x80] == 0) return static_cast<unsigned char>(unit);
  return std::nullopt;
}

}  // namespace

std::optional<std::string> ToEpocText(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char16_t unit : text) {
    const auto byte = ToByte(unit);
    if (!byte) return std::nullopt;
    out.push_back(static_cast<char>(*byte));
  }
  return out;
}

std::u16string FromEpocText(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (char c : text) out.push_back(FromByte(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace dab::handset::ncp
