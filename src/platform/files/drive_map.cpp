/*
 * Finds the host folder for a drive letter or share by asking the stored values first and the
 * built-in defaults for C: and Z: second. A stored value without a folder means not mapped and
 * also hides the default, so being present and having a folder are kept apart throughout. The
 * public functions put a drive letter in upper case before looking it up, and refuse a name that
 * is neither a letter nor a whole share name.
 */
#include "platform/files/drive_map.h"

#include <sys/stat.h>

#include "platform/base/text.h"
#include "platform/files/drive_map_store.h"
#include "platform/files/pc_files.h"
#include "platform/registry/home.h"

namespace dab::files {
namespace {

using detail::ReadStored;
using detail::Stored;
using detail::WriteStored;

std::u16string DriveName(char16_t letter) { return std::u16string{letter, u':'}; }

bool IsDriveLetter(char16_t upper) { return upper >= u'A' && upper <= u'Z'; }

std::filesystem::path DefaultDriveC() { return HomeFolder() / "drive_c"; }

std::optional<std::filesystem::path> DefaultMapping(char16_t upper) {
  if (upper == u'C') return DefaultDriveC();
  if (upper == u'Z') return std::filesystem::path("/");
  return std::nullopt;
}

// The length check demands that the share fill the whole text, so nothing may precede or follow
// it.
bool IsShareName(std::u16string_view share) {
  detail::PcPath parsed;
  return detail::ParsePcPath(share, &parsed) == ERROR_SUCCESS && parsed.kind == detail::RootKind::kShare &&
         parsed.components.empty() && parsed.share.size() == share.size();
}

}  // namespace

DWORD SetDriveMapping(char16_t letter, const std::filesystem::path& hostFolder) {
  const char16_t upper = text::AsciiUpper(letter);
  if (!IsDriveLetter(upper)) return ERROR_INVALID_PARAMETER;
  return WriteStored(DriveName(upper), hostFolder);
}

std::optional<std::filesystem::path> DriveMapping(char16_t letter) {
  const char16_t upper = text::AsciiUpper(letter);
  if (!IsDriveLetter(upper)) return std::nullopt;
  const Stored stored = ReadStored(DriveName(upper));
  // With an empty value stored for Z:, this gives no folder rather than "/".
  return stored.present ? stored.folder : DefaultMapping(upper);
}

DWORD SetShareMapping(std::u16string_view share, const std::filesystem::path& hostFolder) {
  if (!IsShareName(share)) return ERROR_INVALID_PARAMETER;
  return WriteStored(share, hostFolder);
}

std::optional<std::filesystem::path> ShareMapping(std::u16string_view share) {
  if (!IsShareName(share)) return std::nullopt;
  return ReadStored(share).folder;
}

namespace detail {

std::vector<Mapping> AllMappings() {
  std::vector<Mapping> mappings;
  bool storedC = false, storedZ = false;
  for (auto& [stored, value] : AllStored()) {
    std::u16string name = stored;
    const bool isDrive = name.size() == 2 && name[1] == u':' && IsDriveLetter(text::AsciiUpper(name[0]));
    if (!isDrive && !IsShareName(name)) continue;
    if (isDrive) {
      name[0] = text::AsciiUpper(name[0]);
      // Noted before the folder is looked at: a C: stored as not mapped must not come back as the
      // default below.
      storedC = storedC || name[0] == u'C';
      storedZ = storedZ || name[0] == u'Z';
    }
    if (value.folder) mappings.push_back({name, *value.folder});
  }
  if (!storedC) mappings.push_back({u"C:", DefaultDriveC()});
  if (!storedZ) mappings.push_back({u"Z:", "/"});
  return mappings;
}

DWORD RootFolder(const PcPath& path, std::filesystem::path* folder) {
  switch (path.kind) {
    case RootKind::kHost:
      *folder = "/";
      return ERROR_SUCCESS;
    case RootKind::kRelative: {
      // The error_code overload keeps current_path from throwing, for instance when the working
      // folder was deleted.
      std::error_code error;
      *folder = std::filesystem::current_path(error);
      return error ? Win32ErrorFromErrno(error.value()) : ERROR_SUCCESS;
    }
    case RootKind::kShare: {
      const Stored stored = ReadStored(path.share);
      if (!stored.folder) return ERROR_BAD_NETPATH;
      *folder = *stored.folder;
      return ERROR_SUCCESS;
    }
    case RootKind::kDrive: {
      const Stored stored = ReadStored(DriveName(path.drive));
      if (stored.present) {
        if (!stored.folder) return ERROR_PATH_NOT_FOUND;
        *folder = *stored.folder;
        return ERROR_SUCCESS;
      }
      // DefaultMapping knows only capital letters, so path.drive has to arrive in upper case.
      const std::optional<std::filesystem::path> fallback = DefaultMapping(path.drive);
      if (!fallback) return ERROR_PATH_NOT_FOUND;
      // Once the folder exists mkdir fails with EEXIST, which is the usual case, so its result is
      // not used.
      if (path.drive == u'C' && !EnsureHomeFolder()) mkdir(fallback->c_str(), 0700);
      *folder = *fallback;
      return ERROR_SUCCESS;
    }
  }
  return ERROR_INVALID_NAME;
}

}  // namespace detail
}  // namespace dab::files
