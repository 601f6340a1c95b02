#pragma once
// Making the data folder fit its settings again: the archive folders above the number of levels
// kept (after a user lowers it), and the drive folders that no drive of the handset maps to any
// more (a memory card renamed), each removed with its catalogue records. A folder's files go
// first, then, in one catalogue transaction, the records whose copies are gone: an interruption
// leaves records that a second prune removes, never a copy without its record.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/catalogue_listing.h"
#include "tools/backup_set.h"

namespace dab::tools {

struct PruneTarget {
  enum class Kind { kLevel, kDriveFolder };
  Kind kind = Kind::kLevel;
  std::int16_t level = 0;
  std::u16string driveFolder;     // kDriveFolder: its name
  std::u16string folder;          // the folder on the disk (a PC path; it may be gone already)
  std::vector<LONG> recordIds;    // the records that go with it
  std::uint64_t bytes = 0;        // of its files
  std::size_t files = 0;
};

struct PrunePlan {
  std::vector<PruneTarget> targets;
  // Drive folders no drive of the handset maps to, not in the plan because they were not asked
  // for (a card that is out of the handset is no drive either).
  std::vector<PruneTarget> driveFoldersLeft;
};

// `handsetDriveFolders`: the folder names of the handset's drives, or nothing when the handset
// is not at hand (then no drive folder is looked at). `removeDriveFolders`: put the drive folders
// no drive maps to into the plan (otherwise they are only listed).
PrunePlan PlanPrune(const BackupSet& set, const std::vector<catalogue::CatalogueRecord>& records,
                    const std::optional<std::vector<std::u16string>>& handsetDriveFolders, bool removeDriveFolders);

struct PruneOutcome {
  PruneTarget target;
  bool removed = false;           // the folder is gone and its records with it
  std::uint64_t bytesFreed = 0;
  std::size_t recordsRemoved = 0;
  std::vector<std::string> problems;
};

struct PruneReport {
  std::vector<PruneOutcome> outcomes;
  std::string catalogueFailure;  // the catalogue could not be opened or changed
  std::uint64_t BytesFreed() const;
  bool Complete() const;
};

// Carries the plan out (nothing is changed in a dry run: the outcomes say what would go).
PruneReport Prune(const BackupSet& set, const PrunePlan& plan, bool dryRun);

}  // namespace dab::tools
