#pragma once
// The facts of a whole drive's folders, read for its listing on a few worker threads: each
// folder is opened once, its entries are read in listing order and described relative to it,
// and every folder found in it is handed to the next free worker. What the scan finds does not
// depend on how many workers read it (only how soon), and all of them are joined before ScanDrive
// returns, also when one of them fails.

#include <cstddef>
#include <deque>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "handset/handset_folder.h"

namespace dab::handset {

inline constexpr std::size_t kNoFolder = std::numeric_limits<std::size_t>::max();

struct ScannedEntry {
  EntryInfo info;
  std::u16string key;              // HandsetPath::Key()
  std::size_t folder = kNoFolder;  // for a folder, its own ScannedFolder
};

struct ScannedFolder {
  std::filesystem::path host;
  std::u16string key;  // HandsetPath::Key()
  bool root = false;
  std::vector<ScannedEntry> entries;  // in listing order, at most the scan's limit
};

struct DriveScan {
  std::deque<ScannedFolder> folders;  // the drive's root first
};

// The folders below the drive root `rootHost` (the root's key `rootKey`), each with at most
// `maxEntries` entries (the first in listing order), read by `workers` threads (the calling one
// among them; 0 counts as 1).
DriveScan ScanDrive(const HandsetFolder& folder, const std::filesystem::path& rootHost, std::u16string rootKey,
                    std::size_t maxEntries, unsigned workers);

}  // namespace dab::handset
