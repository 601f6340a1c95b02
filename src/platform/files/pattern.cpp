#include "platform/base/text.h"
#include "platform/files/pc_files.h"

namespace dab::files {
namespace {

// '*' and '?' over UTF-16 units, without regard to case; backtracks only to the last '*'.
bool WildcardMatch(std::u16string_view pattern, std::u16string_view name) {
  std::size_t p = 0, n = 0;
  std::size_t star = std::u16string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == u'*') {
      star = p++;
      resume = n;
    } else if (p < pattern.size() &&
               (pattern[p] == u'?' || text::FoldCase(pattern[p]) == text::FoldCase(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::u16string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == u'*') ++p;
  return p == pattern.size();
}

}  // namespace

bool MatchesPattern(std::u16string_view pattern, std::u16string_view name) {
  if (WildcardMatch(pattern, name)) return true;
  // A final ".*" may also match nothing at all: "*.*" takes names without a dot.
  return pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == u".*" &&
         WildcardMatch(pattern.substr(0, pattern.size() - 2), name);
}

}  // namespace dab::files
