/*
 * Parses the text of a PC path into a kind of root and a list of components, without touching the
 * file system. The beginning of the text decides the root, and what follows it is split and
 * normalised in the same way for every kind. Since the root is cut off first, ".." can never
 * remove a drive or share.
 */
#include "platform/files/pc_path.h"

#include "platform/base/text.h"
#include "platform/files/pc_files.h"

namespace dab::files::detail {
namespace {

constexpr bool IsAsciiLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

// Splits at separators; "." is dropped and ".." takes away the component before it, never
// going above the root (as Windows resolves a full path name).
void SplitComponents(std::u16string_view rest, PcPath* out) {
  // "x\.\y\..\z" gives x, z: "." is skipped and ".." takes y away again. Empty parts from doubled
  // separators are skipped too.
  std::size_t start = 0;
  while (start <= rest.size()) {
    std::size_t end = start;
    while (end < rest.size() && !IsSeparator(rest[end])) ++end;
    const std::u16string_view part = rest.substr(start, end - start);
    if (part == u"..") {
      if (!out->components.empty()) out->components.pop_back();
    } else if (!part.empty() && part != u".") {
      out->components.emplace_back(part);
    }
    start = end + 1;
  }
  // Set only when a component is left for the separator to follow, so "a\..\" does not count as
  // having one.
  out->trailingSeparator = !rest.empty() && IsSeparator(rest.back()) && !out->components.empty();
}

}  // namespace

DWORD ParsePcPath(std::u16string_view text, PcPath* out) {
  *out = PcPath{};
  if (text.empty()) return ERROR_PATH_NOT_FOUND;
  // Checked before the text is split, so every component is free of NULs and can be converted to
  // UTF-8.
  if (text.find(u'\0') != std::u16string_view::npos || !text::ToUtf8(text)) return ERROR_INVALID_NAME;

  std::u16string_view rest;
  if (text.size() >= 2 && text[1] == u':' && IsAsciiLetter(text[0])) {
    out->kind = RootKind::kDrive;
    out->drive = text::AsciiUpper(text[0]);
    rest = text.substr(2);
  } else if (text.size() >= 2 && text[0] == u'\\' && text[1] == u'\\') {
    // \\server\share: both names are needed.
    const std::size_t serverEnd = text.find_first_of(u"\\/", 2);
    // Refuses "\\server" with no separator after it, and an empty server name, where the separator
    // stands at index 2.
    if (serverEnd == std::u16string_view::npos || serverEnd == 2) return ERROR_INVALID_NAME;
    std::size_t shareEnd = text.find_first_of(u"\\/", serverEnd + 1);
    if (shareEnd == std::u16string_view::npos) shareEnd = text.size();
    if (shareEnd == serverEnd + 1) return ERROR_INVALID_NAME;
    const std::u16string_view server = text.substr(2, serverEnd - 2);
    const std::u16string_view share = text.substr(serverEnd + 1, shareEnd - serverEnd - 1);
    // The share is kept as the root and does not pass through SplitComponents, so dots would stay
    // in it unresolved.
    if (server == u"." || server == u".." || share == u"." || share == u"..") return ERROR_INVALID_NAME;
    out->kind = RootKind::kShare;
    // For "\\srv\pub\a", serverEnd is 5 and shareEnd 9, giving the share "\\srv\pub" and the rest
    // "\a". Rebuilding the name also turns "/" between server and share into a backslash.
    out->share = u"\\\\" + std::u16string(server) + u"\\" + std::u16string(share);
    rest = text.substr(shareEnd);
  } else if (IsSeparator(text[0])) {
    out->kind = RootKind::kHost;
    rest = text.substr(1);
  } else {
    // This still returns ERROR_SUCCESS, so a caller that needs a full path has to check the kind.
    out->kind = RootKind::kRelative;
    rest = text;
  }
  SplitComponents(rest, out);
  return ERROR_SUCCESS;
}

}  // namespace dab::files::detail
