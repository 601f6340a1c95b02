#include "platform/base/text.h"
#include "platform/files/pc_files.h"

namespace dab::files {

bool MatchesPattern(std::u16string_view pattern, std::u16string_view name) {
  if (text::MatchesWildcard(pattern, name)) return true;
  // A final ".*" may also match nothing at all: "*.*" takes names without a dot.
  return pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == u".*" &&
         text::MatchesWildcard(pattern.substr(0, pattern.size() - 2), name);
}

}  // namespace dab::files
