#pragma once
// Folders that must stay apart: a data folder inside the handset folder would take each backup
// into the next one, a level deeper every time; a handset folder inside the data folder would
// have the engine's own files backed up and changed by the backup itself.

#include <filesystem>
#include <string>

namespace dab::app {

// True when `path` is `folder` or lies below it, both made absolute and with the links resolved
// that exist.
bool IsInside(const std::filesystem::path& path, const std::filesystem::path& folder);

// Empty when the data folder and the handset folder lie apart; otherwise the message that says
// which lies inside which and what to do.
std::string FoldersOverlap(const std::filesystem::path& dataFolder, const std::filesystem::path& handsetFolder);

}  // namespace dab::app
