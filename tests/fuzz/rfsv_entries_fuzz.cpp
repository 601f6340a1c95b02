// Fuzz target: a folder listing's answer as a handset's file service sends it (READ_DIR), read
// entry by entry as the NCP client reads it. Every entry must lie within the answer, each read
// must move forwards, and a name must come back from the handset's code page as it went.

#include <cstdint>
#include <cstdlib>
#include <span>

#include "handset/ncp/epoc_text.h"
#include "handset/ncp/rfsv_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> answer(data, size);
  std::size_t offset = 0;
  while (answer.size() - offset > 16) {
    const std::size_t before = offset;
    const auto entry = dab::handset::ncp::ReadEntry(answer, &offset);
    if (!entry) {
      if (offset != before) std::abort();  // a refused entry moves nothing
      break;
    }
    if (offset <= before || offset > answer.size()) std::abort();
    if (entry->name.size() > offset - before) std::abort();
    const std::u16string name = dab::handset::ncp::FromEpocText(entry->name);
    const auto back = dab::handset::ncp::ToEpocText(name);
    if (entry->name.find('\0') == std::string::npos && (!back || *back != entry->name)) std::abort();
  }
  return 0;
}
