// The .reg parser on arbitrary text: it never crashes, and every value it accepts is written back
// in a form that parses to the same type and bytes.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/registry/reg_text.h"

using namespace dab::reg::detail;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string error;
  auto changes = ParseRegText(std::string_view(reinterpret_cast<const char*>(data), size), &error);
  if (!changes) return 0;
  for (const auto& change : *changes) {
    if (change.kind != RegTextChange::Kind::SetValue) continue;
    std::string text = std::string(kRegTextHeader) + "\n\n[HKEY_CURRENT_USER\\Fuzz]\n" +
                       FormatValue({change.name, change.type, change.data});
    std::string again;
    auto reparsed = ParseRegText(text, &again);
    if (!reparsed || reparsed->size() != 2) std::abort();
    const auto& value = (*reparsed)[1];
    if (value.name != change.name || value.type != change.type || value.data != change.data) std::abort();
  }
  return 0;
}
