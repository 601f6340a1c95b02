/*
 * Matches entries name by name, a name being the text between two backslashes. Of decides once
 * which kind of pattern an entry is and splits it; Excludes splits the tested path in the same way
 * and compares names at the same position. ExclusionEntryProblem is separate from both: it only
 * words the reason for a message and does not stop an entry from being used.
 */
#include "engine/core/exclusion_pattern.h"

#include <algorithm>

#include "platform/base/text.h"

namespace dab::engine {
namespace {

bool HasWildcard(std::u16string_view text) { return text.find_first_of(u"*?") != std::u16string_view::npos; }

// The names of a path between its backslashes, empty ones included ("C:\a\" gives C:, a and "").
std::vector<std::u16string_view> Split(std::u16string_view path) {
  // The result holds at least one name, even for an empty path, so callers may use back() and
  // pop_back() without a check.
  std::vector<std::u16string_view> names;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = path.find(u'\\', start);
    if (end == std::u16string_view::npos) {
      names.push_back(path.substr(start));
      return names;
    }
    names.push_back(path.substr(start, end - start));
    start = end + 1;
  }
}

// The folders a path lies in: every name that a backslash follows.
std::vector<std::u16string_view> FoldersOf(std::u16string_view path) {
  std::vector<std::u16string_view> names = Split(path);
  names.pop_back();
  return names;
}

// `names` must be at least as long as `patterns`, which both callers test first. Names beyond the
// patterns are ignored, and this lets a folder pattern reach everything below it.
bool EachMatches(const std::vector<std::u16string>& patterns, const std::vector<std::u16string_view>& names) {
  return std::equal(patterns.begin(), patterns.end(), names.begin(),
                    [](const std::u16string& p, std::u16string_view n) { return text::MatchesWildcard(p, n); });
}

}  // namespace

std::optional<ExclusionPattern> ExclusionPattern::Of(std::u16string_view entry) {
  if (entry.empty()) return std::nullopt;
  // This test comes before the wildcard test, so a plain name such as "Thumbs.db" becomes a
  // pattern too.
  if (entry.find(u'\\') == std::u16string_view::npos) return ExclusionPattern(Kind::Name, {std::u16string(entry)});
  if (!HasWildcard(entry)) return std::nullopt;
  const bool folder = entry.back() == u'\\';
  std::vector<std::u16string> names;
  // Without its last backslash "C:\*\Cache\" gives C:, * and Cache, with no empty name at the end
  // that would have to match.
  for (std::u16string_view name : Split(folder ? entry.substr(0, entry.size() - 1) : entry)) names.emplace_back(name);
  return ExclusionPattern(folder ? Kind::Folder : Kind::File, std::move(names));
}

bool ExclusionPattern::Excludes(std::u16string_view filePath, std::u16string_view folderPath) const {
  switch (kind_) {
    case Kind::Name: {
      const std::vector<std::u16string_view> names = Split(filePath);
      if (text::MatchesWildcard(names_.front(), names.back())) return true;
      // When the path holds no backslash there are no folders, and the min below keeps the start
      // from passing the end.
      const std::vector<std::u16string_view> folders = FoldersOf(folderPath);
      // The drive ("C:") is no folder name.
      return std::any_of(folders.begin() + std::min<std::size_t>(1, folders.size()), folders.end(),
                         [&](std::u16string_view name) { return text::MatchesWildcard(names_.front(), name); });
    }
    case Kind::File: {
      const std::vector<std::u16string_view> names = Split(filePath);
      // The counts must be equal: "D:\Photos\*.jpg" has three names, so it leaves
      // "D:\Photos\2001\a.jpg", with four, alone.
      return names.size() == names_.size() && EachMatches(names_, names);
    }
    case Kind::Folder: {
      const std::vector<std::u16string_view> folders = FoldersOf(folderPath);
      // "C:\*\Cache\" has three names and matches the folder "C:\a\Cache\x\", which has four, on
      // its first three.
      return folders.size() >= names_.size() && EachMatches(names_, folders);
    }
  }
  return false;
}

std::string ExclusionEntryProblem(std::u16string_view entry) {
  if (entry.empty()) return {};
  if (entry.find(u'/') != std::u16string_view::npos) return "handset paths use backslashes (C:\\Music\\)";
  const bool path = entry.find(u'\\') != std::u16string_view::npos;
  const char16_t letter = text::AsciiLower(entry[0]);
  const bool drive = entry.size() >= 2 && entry[1] == u':' &&
                     ((letter >= u'a' && letter <= u'z') || letter == u'?' || letter == u'*');
  // Without a backslash "C:" would be a name pattern, and Excludes leaves the drive out when it
  // compares names.
  if (!path && drive) return "a whole drive is named with its backslash, such as C:\\";
  if (path && !(drive && entry.size() >= 3 && entry[2] == u'\\'))
    return "a handset path begins with its drive, such as C:\\ (a name alone, such as *.mp3, has no backslash)";
  // In a path the search starts behind the drive's own colon.
  if (entry.find(u':', path ? 2 : 0) != std::u16string_view::npos) return "a handset name holds no ':'";
  if (path && entry.find(u"\\\\") != std::u16string_view::npos) return "two backslashes in a row name no folder";
  return {};
}

}  // namespace dab::engine
