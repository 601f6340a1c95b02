#include "platform/base/upcase_table.h"

#include <locale.h>
#include <wctype.h>

#include <cstdint>
#include <memory>

#include "platform/base/text.h"

namespace dab::text::detail {

// Upper-case mapping of every BMP code unit, built once from the C.UTF-8 locale's tables (the
// same simple mapping Windows applies when it compares names).
const std::array<char16_t, 65536>& UpcaseTable() {
  static const std::unique_ptr<std::array<char16_t, 65536>> table = [] {
    auto t = std::make_unique<std::array<char16_t, 65536>>();
    locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
    for (std::uint32_t c = 0; c < 65536; ++c) {
      char16_t mapped = AsciiUpper(static_cast<char16_t>(c));
      if (utf8 && c >= 0x80 && (c < 0xD800 || c > 0xDFFF)) {
        wint_t upper = towupper_l(static_cast<wint_t>(c), utf8);
        if (upper < 0x10000) mapped = static_cast<char16_t>(upper);
      }
      (*t)[c] = mapped;
    }
    if (utf8) freelocale(utf8);
    return t;
  }();
  return *table;
}

}  // namespace dab::text::detail
