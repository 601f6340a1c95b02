#pragma once
// Which handset files a person means: a handset path with * (any run of characters within one
// name) and ? (one character), compared without regard to case as handset names are; a folder
// (or a pattern that names folders) means everything below it; a name without a backslash
// matches that name in every folder. Forward slashes are taken for backslashes, and "C:" for
// the drive "C:\".
//
//   C:\Documents\a.txt    the one file
//   C:\Documents          everything below it
//   C:\Documents\*.doc    the .doc files there
//   *.doc                 every .doc file of every drive
//   C:\*\Inbox            every folder Inbox one folder below the root of C, with all it holds
//   D:                    the whole drive D

#include <string>
#include <string_view>
#include <vector>

namespace dab::tools {

class HandsetPattern {
 public:
  explicit HandsetPattern(std::u16string_view text);

  // True when the handset path is matched, or lies below a folder that is.
  bool Matches(std::u16string_view handsetPath) const;
  const std::u16string& text() const { return text_; }

 private:
  std::u16string text_;
  std::vector<std::u16string> parts_;  // the pattern's names, folded; the drive as "c:"
  bool nameOnly_ = false;              // no backslash: the last name is matched anywhere
};

// True when `name` (one name, no backslash) matches the pattern of one name with * and ?.
bool MatchesName(std::u16string_view pattern, std::u16string_view name);

}  // namespace dab::tools
