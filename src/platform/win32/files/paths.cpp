// PC paths on Windows are the system's own paths: a drive letter is the system's drive, a share
// the system's share, and "mapping" a path changes nothing but its spelling.

#include <map>
#include <mutex>
#include <optional>

#include "platform/files/pc_files.h"
#include "platform/files/pc_path.h"
#include "platform/win32/files/kernel32_files.h"
#include "platform/win32/files/system_path.h"

namespace dab::files {
namespace {

struct Drives {
  std::mutex lock;
  std::map<char16_t, std::u16string> folders;
};

Drives& DriveMap() {
  static Drives drives;
  return drives;
}

char16_t UpperLetter(char16_t letter) {
  return letter >= u'a' && letter <= u'z' ? static_cast<char16_t>(letter - 32) : letter;
}

std::optional<std::u16string> MappedFolder(char16_t letter) {
  std::lock_guard guard(DriveMap().lock);
  auto found = DriveMap().folders.find(letter);
  if (found == DriveMap().folders.end()) return std::nullopt;
  return found->second;
}

}  // namespace

namespace detail {

DWORD SystemPath(std::u16string_view pcPath, std::u16string* out) {
  PcPath parsed;
  if (DWORD status = ParsePcPath(pcPath, &parsed)) return status;
  std::u16string path;
  switch (parsed.kind) {
    case RootKind::kDrive:
      if (auto folder = MappedFolder(parsed.drive)) {
        path = *folder;
        if (path.back() != u'\\') path += u'\\';
      } else {
        path = {parsed.drive, u':', u'\\'};
      }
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

// A drive letter mapped to a folder stands for that folder in this process (tests give a data
// folder a drive letter of its own so); the system's drives are used as they are. The map is
// not kept: Windows has drive letters of its own for what the Linux build's drive map does.
DWORD SetDriveMapping(char16_t letter, const std::filesystem::path& hostFolder) {
  letter = UpperLetter(letter);
  if (letter < u'A' || letter > u'Z') return ERROR_INVALID_PARAMETER;
  if (!hostFolder.empty() && !hostFolder.is_absolute()) return ERROR_INVALID_PARAMETER;
  std::lock_guard guard(DriveMap().lock);
  if (hostFolder.empty()) {
    DriveMap().folders.erase(letter);
  } else {
    std::wstring folder = hostFolder.wstring();
    while (folder.size() > 3 && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
    DriveMap().folders[letter] = std::u16string(folder.begin(), folder.end());
  }
  return ERROR_SUCCESS;
}

std::optional<std::filesystem::path> DriveMapping(char16_t letter) {
  letter = UpperLetter(letter);
  if (letter < u'A' || letter > u'Z') return std::nullopt;
  if (auto folder = MappedFolder(letter)) return std::filesystem::path(std::wstring(folder->begin(), folder->end()));
  if (!win32::DriveExists(letter)) return std::nullopt;
  return std::filesystem::path(std::wstring{static_cast<wchar_t>(letter), L':', L'\\'});
}

DWORD SetShareMapping(std::u16string_view, const std::filesystem::path&) { return ERROR_NOT_SUPPORTED; }

std::optional<std::filesystem::path> ShareMapping(std::u16string_view share) {
  return std::filesystem::path(std::wstring(share.begin(), share.end()));
}

std::u16string ModuleFileName() { return win32::ExecutablePath(); }

}  // namespace dab::files
