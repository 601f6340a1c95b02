#pragma once
// The exclusion list: handset files and folders that are never taken into the backup. Every
// line of an exclusion file is one entry, empty lines included:
//   - a folder entry ends with a backslash ("c:\system\temp\") and excludes everything in that
//     folder and below it;
//   - any other non-empty entry is a file entry: it excludes a file whose full path it equals
//     or continues ("c:\a.txt.old" also excludes "c:\a.txt");
//   - an empty entry excludes nothing. There are no wildcards and no comments.
// Letters A to Z compare without regard to case; paths and entries count with at most 259
// characters.

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/win_types.h"

namespace dab::engine {

// Exclusion files are 8-bit text: each byte is one character of the same code; a CR LF pair or
// a lone LF ends a line; a line longer than this many characters is read as several entries.
inline constexpr std::size_t kExclusionLineLimit = 8095;

// The lines of an 8-bit text file, as exclusion entries (see above). A last line without a line
// end is a line; a final line end does not start another one.
std::vector<std::u16string> ReadTextLines(std::span<const BYTE> content);

class ExclusionRules {
 public:
  void Clear() { entries_.clear(); }
  void Append(std::u16string entry) { entries_.push_back(std::move(entry)); }
  void AppendLines(std::span<const BYTE> content);
  const std::vector<std::u16string>& Entries() const { return entries_; }

  // True when the item may be backed up. For a file, `filePath` is its full handset path and
  // `folderPath` the path of its folder with a trailing backslash; for an empty folder both are
  // the folder's path. A null file path may always be backed up.
  bool MayBackUp(const char16_t* filePath, std::u16string_view folderPath) const;

 private:
  std::vector<std::u16string> entries_;
};

}  // namespace dab::engine
