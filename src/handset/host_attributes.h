#pragma once
// The hidden, system and archive attributes of a host file, where a host folder keeps them: the
// extended attribute user.DOSATTRIB ("0x22", the form Samba and Wine share), else user.epoc, in
// which plpfuse shows an EPOC handset's attributes as the letters h, s and a.

#include <filesystem>
#include <optional>

#include "platform/base/win_types.h"

namespace dab::handset {

// Nothing when the file carries neither attribute (or the file system keeps none).
std::optional<DWORD> HostAttributeBits(const std::filesystem::path& host);
// The same for the entry `name` of the open folder `folderFd` (`folderHost` is the folder's path):
// its list of attribute names is read relative to the folder, without a walk of the whole path.
// Safe to call from several threads at once.
std::optional<DWORD> HostAttributeBits(int folderFd, const char* name, const std::filesystem::path& folderHost);

}  // namespace dab::handset
