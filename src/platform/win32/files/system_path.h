#pragma once
// What the Windows files layer shares among its files: a PC path in the form given to the
// system, and the folders confined by ConfinedFolder.

#include <string>
#include <string_view>

#include "platform/base/win_types.h"

namespace dab::files::detail {

// The path as the system is given it: "." and ".." resolved in the text (never above the
// root), separators made backslashes. ERROR_INVALID_NAME for a text that is not valid UTF-16 or
// holds a NUL, ERROR_PATH_NOT_FOUND for an empty one.
DWORD SystemPath(std::u16string_view pcPath, std::u16string* out);

// True when `path` (a SystemPath) lies below a folder that a ConfinedFolder confines: a
// reparse point there is an entry of its own, never followed.
bool IsBelowConfinedFolder(const std::u16string& path);

// True when the entry at `path` is a reparse point (a symbolic link or a junction).
bool IsReparsePoint(const std::u16string& path);

// ERROR_STOPPED_ON_SYMLINK when `path` lies below a confined folder and a reparse point stands
// on the way (the last component included when `includeLast`); otherwise 0.
DWORD CheckNoReparsePointOnTheWay(const std::u16string& path, bool includeLast);

}  // namespace dab::files::detail
