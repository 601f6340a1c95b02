#pragma once
// The exclusion list: handset files and folders that are never taken into the backup. Every
// line of an exclusion file is one entry, empty lines included:
//   - a folder entry ends with a backslash ("c:\system\temp\") and excludes everything in that
//     folder and below it;
//   - any other non-empty entry is a file entry: it excludes a file whose full path it equals
//     or continues ("c:\a.txt.old" also excludes "c:\a.txt");
//   - an empty entry excludes nothing.
// Letters A to Z compare without regard to case; paths and entries count with at most 259
// characters. A name without a backslash, and a path with * or ?, are patterns
// (exclusion_pattern.h). The lists of this computer are checked as they are read: an entry
// that can match nothing is kept (it excludes nothing) and noted with its list and line.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/core/exclusion_pattern.h"
#include "platform/base/win_types.h"

namespace dab::engine {

// Exclusion files are 8-bit text: each byte is one character of the same code; a CR LF pair or
// a lone LF ends a line; a line longer than this many characters is read as several entries.
inline constexpr std::size_t kExclusionLineLimit = 8095;

// The lines of an 8-bit text file, as exclusion entries (see above). A last line without a line
// end is a line; a final line end does not start another one.
std::vector<std::u16string> ReadTextLines(std::span<const BYTE> content);
// The lines of a list a person writes (their own exclusion file, an --exclude): UTF-8 (bytes
// that are not UTF-8 read one character each, as above), a line whose first character other
// than a space is '#' is a comment (an empty entry, so that line numbers still count), and '/'
// reads as '\'.
std::vector<std::u16string> ReadUserListLines(std::span<const BYTE> content);

// An entry of a list on this computer that can match nothing.
struct ExclusionProblem {
  std::u16string list;   // the list's path, or what it came from ("--exclude")
  std::size_t line = 0;  // from 1
  std::u16string entry;
  std::string reason;
};

class ExclusionRules {
 public:
  void Clear();
  void Append(std::u16string entry);
  void AppendLines(std::span<const BYTE> content);
  // Appends the lines of the list `list` of this computer, noting each that can match nothing.
  void AppendCheckedLines(std::u16string_view list, std::vector<std::u16string> lines);
  const std::vector<std::u16string>& Entries() const { return entries_; }
  const std::vector<ExclusionProblem>& Problems() const { return problems_; }

  // True when the item may be backed up. For a file, `filePath` is its full handset path and
  // `folderPath` the path of its folder with a trailing backslash; for an empty folder both are
  // the folder's path. A null file path may always be backed up.
  bool MayBackUp(const char16_t* filePath, std::u16string_view folderPath) const;

 private:
  std::vector<std::u16string> entries_;
  std::vector<std::optional<ExclusionPattern>> patterns_;  // at the same index: the entry's pattern, if it is one
  std::vector<ExclusionProblem> problems_;
};

}  // namespace dab::engine
