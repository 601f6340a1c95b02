// PC paths on Windows are the system's own paths: a drive letter is the system's drive, a share
// the system's share, and "mapping" a path changes nothing but its spelling.

#include "platform/files/pc_files.h"
#include "platform/files/pc_path.h"
#include "platform/win32/files/kernel32_files.h"
#include "platform/win32/files/system_path.h"

namespace dab::files {

namespace detail {

DWORD SystemPath(std::u16string_view pcPath, std::u16string* out) {
  PcPath parsed;
  if (DWORD status = ParsePcPath(pcPath, &parsed)) return status;
  std::u16string path;
  switch (parsed.kind) {
    case RootKind::kDrive:
      path = {parsed.drive, u':', u'\\'};
      break;
    case RootKind::kShare:
      path = parsed.share + u'\\';
      break;
    case RootKind::kHost:
      path = u"\\";
      break;
    case RootKind::kRelative:
      break;
  }
  for (std::size_t i = 0; i < parsed.components.size(); ++i) {
    if (i > 0) path += u'\\';
    path += parsed.components[i];
  }
  if (path.empty()) path = u".";
  *out = std::move(path);
  return ERROR_SUCCESS;
}

}  // namespace detail

DWORD MapToHost(std::u16string_view pcPath, std::filesystem::path* host) {
  std::u16string path;
  if (DWORD status = detail::SystemPath(pcPath, &path)) return status;
  *host = std::filesystem::path(std::wstring(path.begin(), path.end()));
  return ERROR_SUCCESS;
}

std::u16string HostToPcPath(const std::filesystem::path& host) {
  const std::wstring wide = host.wstring();
  return win32::FullPath(std::u16string(wide.begin(), wide.end()));
}

bool IsUncPath(std::u16string_view pcPath) {
  return pcPath.size() >= 2 && pcPath[0] == u'\\' && pcPath[1] == u'\\';
}

bool NamesOneEntry(std::u16string_view name) {
  return !name.empty() && name != u"." && name != u".." && name.find_first_of(u"\\/") == std::u16string_view::npos;
}

bool IsTemporaryName(std::u16string_view name) { return name.starts_with(kTemporaryNamePrefix); }

bool IsSymbolicLink(std::u16string_view path) {
  std::u16string system;
  return detail::SystemPath(path, &system) == ERROR_SUCCESS && detail::IsReparsePoint(system);
}

// The drives and shares are the system's; they are not mapped here.
DWORD SetDriveMapping(char16_t, const std::filesystem::path&) { return ERROR_NOT_SUPPORTED; }

std::optional<std::filesystem::path> DriveMapping(char16_t letter) {
  if (letter >= u'a' && letter <= u'z') letter = static_cast<char16_t>(letter - 32);
  if (letter < u'A' || letter > u'Z' || !win32::DriveExists(letter)) return std::nullopt;
  return std::filesystem::path(std::wstring{static_cast<wchar_t>(letter), L':', L'\\'});
}

DWORD SetShareMapping(std::u16string_view, const std::filesystem::path&) { return ERROR_NOT_SUPPORTED; }

std::optional<std::filesystem::path> ShareMapping(std::u16string_view share) {
  return std::filesystem::path(std::wstring(share.begin(), share.end()));
}

std::u16string ModuleFileName() { return win32::ExecutablePath(); }

}  // namespace dab::files
