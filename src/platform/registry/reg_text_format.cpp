#include <cstdio>

#include "platform/base/text.h"
#include "platform/registry/reg_text.h"

namespace dab::reg::detail {
namespace {

// Continuation lines of hex data keep lines within 80 columns, as regedit writes them.
constexpr std::size_t kLineWidth = 80;

std::string Escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  for (char c : text) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  return out;
}

std::u16string Units(std::span<const BYTE> bytes) {
  std::u16string units;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    units.push_back(static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8)));
  }
  return units;
}

// The text of a REG_SZ value that a quoted .reg text gives back byte for byte: UTF-16 units
// followed by exactly one NUL, none inside, and no line break (a .reg text is one line).
std::optional<std::string> PlainText(const StoredValue& value) {
  if (value.type != REG_SZ || value.data.size() < 2 || value.data.size() % 2 != 0) return std::nullopt;
  auto units = Units(value.data);
  if (units.back() != u'\0') return std::nullopt;
  units.pop_back();
  if (units.find_first_of(std::u16string_view(u"\0\r\n", 3)) != std::u16string::npos) return std::nullopt;
  return text::ToUtf8(units);
}

std::string HexBytes(std::string line, std::span<const BYTE> bytes, std::string& out) {
  char digits[4];
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    bool last = i + 1 == bytes.size();
    std::snprintf(digits, sizeof digits, last ? "%02x" : "%02x,", bytes[i]);
    // Room for "xx," and the continuation backslash.
    if (line.size() + 4 > kLineWidth) {
      out += line + "\\\n";
      line = "  ";
    }
    line += digits;
  }
  return line;
}

}  // namespace

// Texts are built by appending: GCC 12 at -O3 warns falsely (-Wrestrict) on "literal" + string.
std::string FormatKeyLine(std::u16string_view fullPath) {
  std::string line(1, '[');
  line += text::ToUtf8Lossy(fullPath);
  line += "]\n";
  return line;
}

std::string FormatValue(const StoredValue& value) {
  std::string out;
  std::string line;
  if (value.name.empty()) {
    line = "@=";
  } else {
    line = '"';
    line += Escaped(text::ToUtf8Lossy(value.name));
    line += "\"=";
  }
  if (auto plain = PlainText(value)) {
    line += '"';
    line += Escaped(*plain);
    line += '"';
  } else if (value.type == REG_DWORD && value.data.size() == 4) {
    char digits[16];
    auto number = static_cast<unsigned>(value.data[0] | value.data[1] << 8 | value.data[2] << 16 |
                                        static_cast<unsigned>(value.data[3]) << 24);
    std::snprintf(digits, sizeof digits, "dword:%08x", number);
    line += digits;
  } else {
    char prefix[24];
    if (value.type == REG_BINARY) {
      std::snprintf(prefix, sizeof prefix, "hex:");
    } else {
      std::snprintf(prefix, sizeof prefix, "hex(%x):", static_cast<unsigned>(value.type));
    }
    line = HexBytes(line + prefix, value.data, out);
  }
  out += line + "\n";
  return out;
}

}  // namespace dab::reg::detail
