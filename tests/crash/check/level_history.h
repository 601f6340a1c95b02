#pragma once
// Checks of a file's copies across the levels, for handsets whose every version has bytes of its
// own: then one version at two adjacent levels is always a version lost from the history.

#include <optional>
#include <string>
#include <vector>

#include "crash/check/data_folder_check.h"

namespace dab::crashtest {

struct AdjacentDuplicate {
  std::string key;  // as a LevelTree key
  int level = 0;    // the lower of the two levels (0 = Backup)
};

// Every file that levels L and L + 1 hold with the same bytes, for L from 0 to `levels` - 1.
std::vector<AdjacentDuplicate> FindAdjacentDuplicates(const Snapshot& snapshot, int levels);

// What a file's levels must hold, from its history: `written`, every content it ever had,
// oldest first; `reached`, the contents that reached Backup, newest first; `backup`, what Backup
// must hold (nothing for a file that is gone). Level k from 1 up holds the k-th older version
// that reached Backup. One line for each level that holds something else.
std::vector<std::string> CheckLevels(const Snapshot& snapshot, const std::string& key, int levels,
                                     const std::vector<std::string>& written, const std::vector<std::string>& reached,
                                     const std::optional<std::string>& backup);

// For a file whose history has a gap: every copy is a version it had, and the versions get older
// from one level to the next.
std::vector<std::string> CheckLevelOrder(const Snapshot& snapshot, const std::string& key, int levels,
                                         const std::vector<std::string>& written);

}  // namespace dab::crashtest
