#pragma once
// Handset paths: a drive letter, ":\", then names joined by backslashes ("C:\Documents\a.doc").
// Parsing checks everything a request path must satisfy before it may touch the handset folder:
// at most 259 units, a drive letter and colon, no "." or ".." names, no "/" or NUL inside a
// name. Empty names (doubled or trailing backslashes) are dropped.

#include <string>
#include <string_view>
#include <vector>

#include "handset/handset_status.h"
#include "platform/base/win_types.h"

namespace dab::handset {

inline constexpr std::size_t kMaxHandsetPath = 259;  // units, without the terminator

enum class PathProblem {
  kNone,
  kTooLong,       // more than 259 units
  kBadName,       // no drive letter and colon, or a name the handset refuses
  kNoDrive,       // the handset has no such drive
  kPathNotFound,  // a folder on the way is missing (or is a file)
  kFileNotFound,  // the last name is missing
};

struct HandsetPath {
  char16_t drive = u'C';              // upper case
  std::vector<std::u16string> names;  // below the drive root; empty for the root

  bool IsRoot() const { return names.empty(); }
  // "C:\" for the root, else "C:\a\b".
  std::u16string Text() const;
  // The key under which handset paths compare (case folded).
  std::u16string Key() const;
  HandsetPath Child(std::u16string_view name) const;
  HandsetPath Parent() const;  // the root's parent is the root
};

PathProblem ParseHandsetPath(std::u16string_view text, HandsetPath* path);

// Joins a folder's handset path text and a leaf name as the listing builds paths.
std::u16string JoinHandsetPath(std::u16string_view folder, std::u16string_view name);

// The codes under which each side reports a problem.
DWORD Win32FromProblem(PathProblem problem);
HandsetStatus HandsetStatusFromProblem(PathProblem problem);

}  // namespace dab::handset
