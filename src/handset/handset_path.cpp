/*
 * Parses handset path text into a drive and names, turns it back into text or a comparison key,
 * and translates path problems into Win32 and handset codes.
 */
#include "handset/handset_path.h"

#include "platform/base/text.h"

namespace dab::handset {

std::u16string HandsetPath::Text() const {
  // The root keeps its backslash, so separators are added just between names.
  std::u16string text{drive, u':', u'\\'};
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += u'\\';
    text += names[i];
  }
  return text;
}

// "C:\Docs" and "c:\docs" parse to different names but share one key.
std::u16string HandsetPath::Key() const { return text::FoldName(Text()); }

HandsetPath HandsetPath::Child(std::u16string_view name) const {
  HandsetPath child = *this;
  child.names.emplace_back(name);
  return child;
}

HandsetPath HandsetPath::Parent() const {
  HandsetPath parent = *this;
  if (!parent.names.empty()) parent.names.pop_back();
  return parent;
}

namespace {

bool IsAsciiLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

bool IsAcceptableName(std::u16string_view name) {
  // Either name would make a host path step out of its place in the folder.
  if (name == u"." || name == u"..") return false;
  // The length is given because the set holds a NUL, at which the view would otherwise end.
  return name.find_first_of(std::u16string_view(u"/\0", 2)) == std::u16string_view::npos;
}

}  // namespace

// Fills *path on success alone; on failure the caller's value is untouched.
PathProblem ParseHandsetPath(std::u16string_view text, HandsetPath* path) {
  if (text.size() > kMaxHandsetPath) return PathProblem::kTooLong;
  if (text.size() < 2 || !IsAsciiLetter(text[0]) || text[1] != u':') return PathProblem::kBadName;
  // "C:" passes as the root, while "C:docs" is refused.
  if (text.size() > 2 && text[2] != u'\\') return PathProblem::kBadName;
  HandsetPath parsed;
  parsed.drive = text::AsciiUpper(text[0]);
  // Starts past "C:\"; for a bare "C:" that is beyond the end and the loop is skipped. "C:\a\\b\"
  // yields "a", an empty name that is dropped, then "b".
  std::size_t start = 3;
  while (start < text.size()) {
    std::size_t end = text.find(u'\\', start);
    if (end == std::u16string_view::npos) end = text.size();
    const std::u16string_view name = text.substr(start, end - start);
    if (!name.empty()) {
      if (!IsAcceptableName(name)) return PathProblem::kBadName;
      parsed.names.emplace_back(name);
    }
    start = end + 1;
  }
  *path = std::move(parsed);
  return PathProblem::kNone;
}

std::u16string JoinHandsetPath(std::u16string_view folder, std::u16string_view name) {
  std::u16string joined(folder);
  // "C:\" already ends in a backslash and gets no second one; an empty folder gives the bare name.
  if (!joined.empty() && joined.back() != u'\\') joined += u'\\';
  joined += name;
  return joined;
}

// A missing drive and a missing folder share one code here, unlike in the handset's codes below.
DWORD Win32FromProblem(PathProblem problem) {
  switch (problem) {
    case PathProblem::kNone: return ERROR_SUCCESS;
    case PathProblem::kTooLong: return ERROR_FILENAME_EXCED_RANGE;
    case PathProblem::kBadName: return ERROR_INVALID_NAME;
    case PathProblem::kNoDrive: return ERROR_PATH_NOT_FOUND;
    case PathProblem::kPathNotFound: return ERROR_PATH_NOT_FOUND;
    case PathProblem::kFileNotFound: return ERROR_FILE_NOT_FOUND;
  }
  return ERROR_GEN_FAILURE;
}

HandsetStatus HandsetStatusFromProblem(PathProblem problem) {
  switch (problem) {
    case PathProblem::kNone: return kErrNone;
    // The handset side reports a path that is too long as a bad name.
    case PathProblem::kTooLong: return kErrBadName;
    case PathProblem::kBadName: return kErrBadName;
    case PathProblem::kNoDrive: return kErrNotReady;
    case PathProblem::kPathNotFound: return kErrPathNotFound;
    case PathProblem::kFileNotFound: return kErrNotFound;
  }
  return kErrArgument;
}

}  // namespace dab::handset
