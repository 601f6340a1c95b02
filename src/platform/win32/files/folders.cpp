// Folders and deletion: the system's calls, whose results are the Windows results this layer
// promises. Below a confined folder nothing is made or removed through a reparse point; the
// point itself can be deleted.

#include "platform/files/pc_files.h"
#include "platform/win32/files/kernel32_files.h"
#include "platform/win32/files/system_path.h"

namespace dab::files {

DWORD CreateDirectory(std::u16string_view path) {
  std::u16string system;
  if (DWORD status = detail::SystemPath(path, &system)) return status;
  if (DWORD status = detail::CheckNoReparsePointOnTheWay(system, false)) return status;
  return win32::CreateFolder(system);
}

DWORD RemoveDirectory(std::u16string_view path) {
  std::u16string system;
  if (DWORD status = detail::SystemPath(path, &system)) return status;
  if (DWORD status = detail::CheckNoReparsePointOnTheWay(system, true)) return status;
  std::uint32_t attributes = 0;
  if (DWORD status = win32::GetAttributes(system, &attributes)) return status;
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return ERROR_DIRECTORY;
  // Windows removes a read-only empty folder; this layer refuses it, as a read-only file is
  // refused.
  if (attributes & FILE_ATTRIBUTE_READONLY) return ERROR_ACCESS_DENIED;
  return win32::RemoveFolder(system);
}

DWORD DeleteFile(std::u16string_view path) {
  std::u16string system;
  if (DWORD status = detail::SystemPath(path, &system)) return status;
  if (DWORD status = detail::CheckNoReparsePointOnTheWay(system, false)) return status;
  std::uint32_t attributes = 0;
  if (DWORD status = win32::GetAttributes(system, &attributes)) return status;
  // A reparse point to a folder is deleted as the folder entry it is.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) && (attributes & FILE_ATTRIBUTE_DIRECTORY))
    return win32::RemoveFolder(system);
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return ERROR_ACCESS_DENIED;
  return win32::DeleteFileEntry(system);
}

void DeleteFiles(std::span<const std::u16string> paths, std::span<DWORD> results) {
  for (std::size_t i = 0; i < paths.size(); ++i) results[i] = DeleteFile(paths[i]);
}

}  // namespace dab::files
