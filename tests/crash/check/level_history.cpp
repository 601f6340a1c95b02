/*
 * Judges a file's copies at successive levels by finding which version of its known history each
 * one matches. Versions are numbered from 1 in the oldest-first list `written`, so going up the
 * levels the numbers should fall. The snapshot only says where the copies are; their bytes are
 * read from disk during the check, so the data folder must not have changed since it was taken.
 */
#include "crash/check/level_history.h"

namespace dab::crashtest {
namespace {

// "version N" (from 1) of `bytes` in `written`, or 0 for no version it had.
std::size_t VersionOf(const std::vector<std::string>& written, const std::string& bytes) {
  // For contents "a", "b", "b" the bytes "b" give 2, the earliest match.
  for (std::size_t i = 0; i < written.size(); ++i)
    if (written[i] == bytes) return i + 1;
  return 0;
}

std::string Describe(const std::vector<std::string>& written, const std::optional<std::string>& bytes) {
  if (!bytes) return "nothing";
  const std::size_t version = VersionOf(written, *bytes);
  return version == 0 ? "an unknown content" : "version " + std::to_string(version);
}

std::string LevelName(int level) { return level == 0 ? "Backup" : "level " + std::to_string(level); }

}  // namespace

std::vector<AdjacentDuplicate> FindAdjacentDuplicates(const Snapshot& snapshot, int levels) {
  std::vector<AdjacentDuplicate> found;
  for (int level = 0; level < levels; ++level) {
    const auto lower = snapshot.levels.find(level), upper = snapshot.levels.find(level + 1);
    if (lower == snapshot.levels.end() || upper == snapshot.levels.end()) continue;
    for (const auto& [key, entry] : lower->second) {
      if (entry.folder) continue;
      const auto above = upper->second.find(key);
      // Comparing the sizes first saves reading two files that cannot be equal.
      if (above == upper->second.end() || above->second.folder || above->second.size != entry.size) continue;
      if (ReadBytes(entry.host) == ReadBytes(above->second.host)) found.push_back({key, level});
    }
  }
  return found;
}

std::vector<std::string> CheckLevels(const Snapshot& snapshot, const std::string& key, int levels,
                                     const std::vector<std::string>& written, const std::vector<std::string>& reached,
                                     const std::optional<std::string>& backup) {
  std::vector<std::string> problems;
  // The older versions start after the one Backup holds.
  std::size_t next = backup && !reached.empty() && reached.front() == *backup ? 1 : 0;
  for (int level = 0; level <= levels; ++level) {
    std::optional<std::string> expected = backup;
    // With `reached` v3, v2, v1 and v3 in Backup, `next` starts at 1: level 1 expects v2, level 2
    // v1 and level 3 nothing. For a file that is gone it starts at 0, so level 1 expects v3.
    if (level > 0) expected = next < reached.size() ? std::optional<std::string>(reached[next++]) : std::nullopt;
    const auto found = CopyBytes(snapshot, level, key);
    // Two absent values compare equal, so an empty level that should be empty passes.
    if (found == expected) continue;
    problems.push_back(key + " at " + LevelName(level) + ": " + Describe(written, found) + " where " +
                       Describe(written, expected) + " belongs");
  }
  return problems;
}

std::vector<std::string> CheckLevelOrder(const Snapshot& snapshot, const std::string& key, int levels,
                                         const std::vector<std::string>& written) {
  std::vector<std::string> problems;
  std::size_t newer = 0;
  int newerLevel = 0;
  for (int level = 0; level <= levels; ++level) {
    const auto found = CopyBytes(snapshot, level, key);
    // A level without a copy is passed over; the next copy is compared with the last one accepted.
    if (!found) continue;
    const std::size_t version = VersionOf(written, *found);
    if (version == 0) {
      problems.push_back(key + " at " + LevelName(level) + ": a content it never had");
    } else if (newer != 0 && version >= newer) {
      problems.push_back(key + " at " + LevelName(level) + ": version " + std::to_string(version) + " above version " +
                         std::to_string(newer) + " at " + LevelName(newerLevel));
    } else {
      // Moves on only for a copy in order. Versions 3, 3, 1 give one line, for the second 3, and
      // the 1 is then compared with the first.
      newer = version;
      newerLevel = level;
    }
  }
  return problems;
}

}  // namespace dab::crashtest
