#pragma once
// The dabackup home folder: $DABACKUP_HOME, else $XDG_CONFIG_HOME/dabackup, else
// ~/.config/dabackup. It is created with mode 0700 on first use; files in it are made 0600.

#include <filesystem>
#include <optional>
#include <string>

namespace dab {

// The home folder as the environment names it (not created).
std::filesystem::path HomeFolder();
// Overrides the environment for this process (tests, --home).
void SetHomeFolder(const std::filesystem::path& folder);
// Creates the home folder (0700) when missing. Returns an error text when it cannot.
std::optional<std::string> EnsureHomeFolder();

}  // namespace dab
