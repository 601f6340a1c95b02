#pragma once
// Exclusion entries beyond the plain path rule of the exclusion list (exclusion_list.h):
//   - a name without a backslash ("*.mp3", "Thumbs.db") excludes every file, and everything below
//     every folder, of that name on every drive;
//   - a path with * or ? ("D:\Photos\*.jpg", "C:\*\Cache\") is matched name by name: * is any run
//     of characters within one name, ? one character. Ending with a backslash it excludes
//     everything below the folders it matches; otherwise the files (and empty folders) it matches.
// Names compare without regard to case, as handset names do. A plain path ("c:\system\",
// "c:\a.txt") never takes these rules, so the handset's own lists keep their meaning.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dab::engine {

class ExclusionPattern {
 public:
  // The pattern of an entry, or nothing when the entry takes the plain path rule.
  static std::optional<ExclusionPattern> Of(std::u16string_view entry);

  // `filePath` and `folderPath` as the exclusion list's test takes them.
  bool Excludes(std::u16string_view filePath, std::u16string_view folderPath) const;

 private:
  enum class Kind { Name, File, Folder };
  ExclusionPattern(Kind kind, std::vector<std::u16string> names) : kind_(kind), names_(std::move(names)) {}

  Kind kind_;
  std::vector<std::u16string> names_;  // Name: one name; File and Folder: the drive ("C:") and the names below it
};

// Why an entry of a list on this computer can match no handset file or folder ("a handset path
// begins with its drive, such as C:\"), or empty when it can.
std::string ExclusionEntryProblem(std::u16string_view entry);

}  // namespace dab::engine
