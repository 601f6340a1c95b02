#pragma once
// Getting copies back: the records of one archive level that match the patterns, each taken from
// the copy the catalogue records and written to a restore target with its contents, last-write
// time and attributes. A copy whose size or checksum no longer matches its record is not
// restored silently, and a file at the target that is newer than the copy is kept; --overwrite
// (the `overwrite` option) restores both.

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "catalogue/catalogue_listing.h"
#include "tools/backup_set.h"
#include "tools/handset_pattern.h"
#include "tools/restore_target.h"

namespace dab::tools {

struct RestorePlan {
  struct Unmatched {
    std::u16string pattern;
    std::vector<std::int16_t> levelsHoldingIt;  // the levels where it does match
  };
  std::int16_t level = 0;
  std::vector<const catalogue::CatalogueRecord*> records;  // in handset-path order
  std::vector<Unmatched> unmatched;                        // patterns that match nothing at the level
};

// The records of `level` that match any pattern (each record once).
RestorePlan PlanRestore(const std::vector<catalogue::CatalogueRecord>& records,
                        const std::vector<HandsetPattern>& patterns, std::int16_t level);

struct RestoreOptions {
  bool overwrite = false;  // also replace newer files at the target, and restore damaged copies
  bool dryRun = false;     // say what would be written, write nothing
};

struct RestoreItem {
  enum class Outcome {
    kRestored,     // written (or, in a dry run, would be)
    kKeptNewer,    // the target's file is newer than the copy: left as it is
    kDamaged,      // the copy no longer matches its record: not restored
    kFailed,       // it could not be restored (detail says why)
  };
  Outcome outcome = Outcome::kFailed;
  std::u16string handsetPath;
  std::u16string copyPath;  // the copy in the data folder (a PC path)
  std::u16string target;    // where it goes (a PC path or a handset path)
  bool folder = false;
  std::uint64_t size = 0;
  FILETIME lastWrite{};     // the copy's
  double recordDate = 0.0;  // the record's OLE date
  std::string detail;
};

// "restored", "kept-newer", "damaged", "failed".
const char* OutcomeName(RestoreItem::Outcome outcome);

// The outcome of a restore: its counts, and (from Restore) every item in the plan's order.
struct RestoreReport {
  std::vector<RestoreItem> items;  // empty from RestoreEach, which hands each item on instead
  std::size_t Count(RestoreItem::Outcome outcome) const { return counts_[static_cast<std::size_t>(outcome)]; }
  std::uint64_t BytesRestored() const { return bytesRestored_; }
  // True when nothing was damaged or failed (kept newer files are what was asked).
  bool Complete() const;
  // Counts the item (without keeping it).
  void Add(const RestoreItem& item);

 private:
  std::array<std::size_t, 4> counts_{};
  std::uint64_t bytesRestored_ = 0;
};

using RestoreProgress = std::function<void(std::size_t done, std::size_t total, const std::u16string& handsetPath)>;

// A file at the target counts as newer than the copy only beyond this: handsets and file
// systems keep times to different precisions (FAT to 2 seconds), as the backup's own time rule
// allows.
inline constexpr std::uint64_t kNewerSlackTicks = 2 * 10'000'000ull;

// Restores the plan's records in their order; every item is kept in the report.
RestoreReport Restore(const BackupSet& set, const RestorePlan& plan, RestoreTarget& target,
                      const RestoreOptions& options, const RestoreProgress& progress = {});

// As Restore, handing each item to `each` in the plan's order as soon as it and those before it
// are done, and keeping only the counts: what a restore holds does not grow with the files it
// writes. Files are restored several at a time where the target takes that (a folder).
using RestoreItemDone = std::function<void(const RestoreItem& item)>;
RestoreReport RestoreEach(const BackupSet& set, const RestorePlan& plan, RestoreTarget& target,
                          const RestoreOptions& options, const RestoreProgress& progress, const RestoreItemDone& each);

}  // namespace dab::tools
