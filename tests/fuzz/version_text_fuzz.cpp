// The handset's version file on arbitrary bytes: its version text is the first line with its
// line end, at most 8095 characters, each byte one character.

#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "engine/core/exclusion_list.h"
#include "engine/scan/exclusion_files.h"

using namespace dab::engine;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::u16string line = HandsetVersionLine(std::span<const BYTE>(data, size));
  if (line.size() > kExclusionLineLimit || line.size() > size) std::abort();
  const std::size_t end = line.find(u'\n');
  if (end != std::u16string::npos && end + 1 != line.size()) std::abort();  // one line only
  for (char16_t c : line)
    if (c > 0xFF) std::abort();
  // It is what the line reader makes of the same bytes, with the line end kept.
  const std::vector<std::u16string> lines = ReadTextLines(std::span<const BYTE>(data, size));
  if (!lines.empty() && end != std::u16string::npos && line.substr(0, end) != lines.front()) std::abort();
  return 0;
}
