#pragma once
// The values of the drive map key (HKEY_CURRENT_USER\Software\dabackup\Drives), read through a
// cache: the key is looked at on every path operation, and a registry read costs far more than
// the file operation itself.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/win_types.h"

namespace dab::files::detail {

// A stored value: a folder, or "not mapped" (an empty or relative folder).
struct Stored {
  bool present = false;
  std::optional<std::filesystem::path> folder;
};

// The value named `name` ("C:", "\\server\share"; compared without regard to case).
Stored ReadStored(std::u16string_view name);
// Every value, under its name as stored.
std::vector<std::pair<std::u16string, Stored>> AllStored();
// ERROR_INVALID_PARAMETER for a relative folder; an empty one stores "not mapped".
DWORD WriteStored(std::u16string_view name, const std::filesystem::path& folder);

}  // namespace dab::files::detail
