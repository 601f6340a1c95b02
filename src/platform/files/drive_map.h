#pragma once
// The drive map: which host folder a drive letter or a network share stands for. It lives in
// the registry (HKEY_CURRENT_USER\Software\dabackup\Drives, one REG_SZ value per drive, "C:",
// or share, "\\server\share"), with C: (drive_c in the home folder) and Z: (/) as defaults.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/files/pc_path.h"

namespace dab::files::detail {

struct Mapping {
  std::u16string name;  // "C:" or "\\server\share"
  std::filesystem::path folder;
};

// Every mapping in force, defaults included.
std::vector<Mapping> AllMappings();

// The host folder at the root of a parsed path, or an error: ERROR_PATH_NOT_FOUND for an
// unmapped drive, ERROR_BAD_NETPATH for an unmapped share. The default C: folder is created on
// first use, as a fresh home has none.
DWORD RootFolder(const PcPath& path, std::filesystem::path* folder);

}  // namespace dab::files::detail
