#pragma once
// Names on the handset's file service are 8-bit text in the handset's code page (Windows-1252 on
// the 32-bit EPOC handsets); everything above it speaks UTF-16.

#include <optional>
#include <string>
#include <string_view>

namespace dab::handset::ncp {

// Nothing when a character has no place in the code page.
std::optional<std::string> ToEpocText(std::u16string_view text);
std::u16string FromEpocText(std::string_view text);

}  // namespace dab::handset::ncp
