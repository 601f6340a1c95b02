// Attributes on Windows are the file system's own: read-only, hidden, system and archive as the
// system keeps them. Below a confined folder a reparse point gives FILE_ATTRIBUTE_REPARSE_POINT
// alone, and its attributes cannot be set.

#include "platform/files/pc_files.h"
#include "platform/win32/files/kernel32_files.h"
#include "platform/win32/files/system_path.h"

namespace dab::files {

DWORD GetFileAttributes(std::u16string_view path, DWORD* attributes) {
  if (!attributes) return ERROR_INVALID_PARAMETER;
  *attributes = INVALID_FILE_ATTRIBUTES;
  std::u16string system;
  if (DWORD status = detail::SystemPath(path, &system)) return status;
  if (DWORD status = detail::CheckNoReparsePointOnTheWay(system, false)) return status;
  std::uint32_t found = 0;
  if (DWORD status = win32::GetAttributes(system, &found)) return status;
  if ((found & FILE_ATTRIBUTE_REPARSE_POINT) && detail::IsBelowConfinedFolder(system)) {
    found = FILE_ATTRIBUTE_REPARSE_POINT;
  } else {
    found &= ~FILE_ATTRIBUTE_REPARSE_POINT;  // followed, as it is outside a confined folder
  }
  *attributes = found;
  return ERROR_SUCCESS;
}

DWORD SetFileAttributes(std::u16string_view path, DWORD attributes) {
  std::u16string system;
  if (DWORD status = detail::SystemPath(path, &system)) return status;
  if (DWORD status = detail::CheckNoReparsePointOnTheWay(system, true)) return status;
  // The folder bit is the entry's kind, never set or cleared.
  return win32::SetAttributes(system, attributes & ~FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace dab::files
