/*
 * Holds a data folder's snapshot against the handset's own record of its files. RecordReached
 * extends each file's `reached` list from Backup, and CheckHistory takes that list as what the
 * levels should hold, so a snapshot has to be recorded before it is checked. Both return one line
 * per problem, and an empty list when there is none.
 */
#include "crash/harness/history.h"

#include <optional>

#include "crash/check/level_history.h"

namespace dab::crashtest {

std::string PlainKey(const std::string& path) { return "internal/" + Lower(path); }

std::vector<std::string> RecordReached(const Snapshot& snapshot, std::map<std::string, Handset::Plain>& plain) {
  std::vector<std::string> problems;
  for (auto& [path, file] : plain) {
    auto bytes = CopyBytes(snapshot, 0, PlainKey(path));
    file.inBackup = bytes.has_value();
    if (!bytes) continue;
    // An unchanged copy is no new arrival; adding it again would make the history expect that
    // version twice.
    if (!file.reached.empty() && file.reached.front() == *bytes) continue;
    bool known = false;
    for (const std::string& written : file.written) known = known || written == *bytes;
    if (!known) {
      problems.push_back("Backup copy of " + path + " is no version the handset ever had");
      continue;
    }
    file.reached.insert(file.reached.begin(), *bytes);
  }
  return problems;
}

std::vector<std::string> CheckHistory(const Snapshot& snapshot, const std::map<std::string, Handset::Plain>& plain,
                                      int levels, const std::set<std::string>& refused) {
  std::vector<std::string> problems;
  for (const auto& [path, file] : plain) {
    const std::string key = PlainKey(path);
    std::vector<std::string> found;
    if (file.loose) {
      found = CheckLevelOrder(snapshot, key, levels, file.written);
    } else {
      std::optional<std::string> backup;
      // A refused file is measured against what Backup holds now, even if it is present; one gone
      // from the handset leaves `backup` without a value.
      if (refused.contains(path)) backup = CopyBytes(snapshot, 0, key);
      else if (file.present) backup = file.written.back();
      found = CheckLevels(snapshot, key, levels, file.written, file.reached, backup);
    }
    problems.insert(problems.end(), found.begin(), found.end());
  }
  return problems;
}

}  // namespace dab::crashtest
