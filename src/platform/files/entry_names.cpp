#include "platform/files/pc_files.h"

namespace dab::files {

bool NamesOneEntry(std::u16string_view name) {
  return !name.empty() && name != u"." && name != u".." && name.find_first_of(u"\\/") == std::u16string_view::npos;
}

}  // namespace dab::files
