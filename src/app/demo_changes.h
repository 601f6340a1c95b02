#pragma once
// The changes the demo makes to its copy of the handset between its two backups: one file
// changed, one added beside it, one removed and one folder emptied. For the sample handset they
// are fixed files; for another handset (--sample) they are chosen among the files the first
// backup copied.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace dab::app {

struct DemoChange {
  std::string kind;  // modified, added, removed, emptied
  std::string handsetPath;
  std::filesystem::path host;
  std::string detail;
};

struct DemoChanges {
  std::vector<DemoChange> changes;
  std::string modifiedFile;  // the handset path of the changed file
};

// The handset files that the backup `report` (its JSON) copied, in order.
std::vector<std::string> CopiedFiles(const nlohmann::json& report);

// Makes the changes in the handset folder `handset`, choosing among `copied`. On failure the
// reason, and the changes made so far stay in *made.
std::optional<std::string> ChangeHandsetCopy(const std::filesystem::path& handset,
                                             const std::vector<std::string>& copied, DemoChanges* made);

}  // namespace dab::app
