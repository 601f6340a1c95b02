// The upper-case mapping of the system (its invariant locale), built once.

#include "platform/base/upcase_table.h"

#include <cstdint>
#include <memory>

#include "platform/base/text.h"
#include "platform/win32/base/kernel32.h"

namespace dab::text::detail {

const std::array<char16_t, 65536>& UpcaseTable() {
  static const std::unique_ptr<std::array<char16_t, 65536>> table = [] {
    auto t = std::make_unique<std::array<char16_t, 65536>>();
    for (std::uint32_t c = 0; c < 65536; ++c) (*t)[c] = static_cast<char16_t>(c);
    win32::UpcaseEachUnit(t->data() + 0x80, 0xD800 - 0x80);
    win32::UpcaseEachUnit(t->data() + 0xE000, 0x10000 - 0xE000);
    for (std::uint32_t c = 0; c < 0x80; ++c) (*t)[c] = AsciiUpper(static_cast<char16_t>(c));
    return t;
  }();
  return *table;
}

}  // namespace dab::text::detail
