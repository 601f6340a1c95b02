#pragma once
// The parts of a PC path, before anything on disk is looked at.

#include <string>
#include <string_view>
#include <vector>

#include "platform/base/win_types.h"

namespace dab::files::detail {

enum class RootKind {
  kDrive,     // "C:\..." (also "C:" and "C:x": there is no current folder per drive)
  kShare,     // "\\server\share\..."
  kHost,      // "/..." or "\...": a host path as it stands
  kRelative,  // "x\y": below the process's current folder
};

struct PcPath {
  RootKind kind = RootKind::kRelative;
  char16_t drive = 0;           // upper case, for kDrive
  std::u16string share;         // "\\server\share", for kShare
  std::vector<std::u16string> components;  // "." and ".." already resolved
  bool trailingSeparator = false;
};

// ERROR_INVALID_NAME for a text that is not valid UTF-16, holds a NUL, or is a malformed UNC
// path; ERROR_PATH_NOT_FOUND for an empty text.
DWORD ParsePcPath(std::u16string_view text, PcPath* out);

constexpr bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

}  // namespace dab::files::detail
