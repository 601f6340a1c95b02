/*
 * Decides whether a handset path fits a pattern by comparing them name by name. The constructor
 * splits the pattern once, and each match splits the path the same way, so both sides are folded
 * alike. A bare name is tried at every depth below the drive, any other pattern from the drive
 * down.
 */
#include "tools/handset_pattern.h"

#include <algorithm>

#include "platform/base/text.h"

namespace dab::tools {
namespace {

// Empty names are dropped, so "C:\" and "C:" both give the single name "c:".
std::vector<std::u16string> SplitNames(std::u16string_view path) {
  std::vector<std::u16string> names;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = path.find(u'\\', start);
    const std::u16string_view name = path.substr(start, end == std::u16string_view::npos ? end : end - start);
    if (!name.empty()) names.push_back(text::FoldName(name));
    if (end == std::u16string_view::npos) break;
    start = end + 1;
  }
  return names;
}

}  // namespace

bool MatchesName(std::u16string_view pattern, std::u16string_view name) {
  return text::MatchesWildcard(pattern, name);
}

HandsetPattern::HandsetPattern(std::u16string_view text) : text_(text) {
  std::u16string path(text);
  std::replace(path.begin(), path.end(), u'/', u'\\');
  // "D:" has no backslash either, but must stay a drive, since a bare name is never tried on the
  // drive.
  nameOnly_ = path.find(u'\\') == std::u16string::npos && !(path.size() == 2 && path[1] == u':');
  parts_ = SplitNames(path);
}

bool HandsetPattern::Matches(std::u16string_view handsetPath) const {
  const std::vector<std::u16string> names = SplitNames(handsetPath);
  // With no parts, front() would be invalid and the loop below would match every path.
  if (parts_.empty()) return false;
  if (nameOnly_) {
    // A bare name: the file itself, or any folder on its way below the drive.
    return names.size() > 1 && std::any_of(names.begin() + 1, names.end(), [&](const std::u16string& name) {
             return text::MatchesWildcard(parts_.front(), name);
           });
  }
  if (names.size() < parts_.size()) return false;
  for (std::size_t i = 0; i < parts_.size(); ++i)
    if (!text::MatchesWildcard(parts_[i], names[i])) return false;
  // Names beyond the pattern's are not compared: "C:\Documents" (two parts) thus takes in
  // "C:\Documents\x\a.txt" (four).
  return true;
}

}  // namespace dab::tools
