/*
 * Restoring runs in two steps: PlanRestore picks and orders the catalogue records, and Restore
 * takes them one by one through a single Restorer. For each record the paths are worked out, the
 * copy is checked against its record, the target is looked at, and only then is anything written.
 * The plan holds pointers into the caller's record vector, so that vector must stay alive and
 * unmoved until Restore returns. Trouble with one record ends up in its report item and does not
 * stop the others.
 */
#include "tools/restore.h"

#include <algorithm>
#include <set>

#include "platform/base/text.h"
#include "platform/time/filetime.h"
#include "tools/copy_check.h"
#include "tools/copy_path.h"

namespace dab::tools {
namespace {

using catalogue::CatalogueRecord;

// "C:\Documents\a.txt" gives "C:\Documents", and "C:\a.txt" gives "C:" without a backslash. A path
// with no backslash gives an empty string.
std::u16string ParentOf(const std::u16string& path) {
  const std::size_t cut = path.rfind(u'\\');
  return cut == std::u16string::npos ? std::u16string() : path.substr(0, cut);
}

// The comparison is strict: a target exactly 2 seconds (20,000,000 ticks) later than the copy is
// not newer, one tick more is.
bool IsNewer(const FILETIME& target, const FILETIME& copy) {
  return time::ToTicks(target) > time::ToTicks(copy) + kNewerSlackTicks;
}

class Restorer {
 public:
  Restorer(const BackupSet& set, RestoreTarget& target, const RestoreOptions& options)
      : set_(set), target_(target), options_(options) {}

  // The copy is judged before the target is looked at, so a damaged copy is reported as damaged
  // even where a newer file would have been kept.
  RestoreItem RestoreOne(const CatalogueRecord& record) {
    RestoreItem item;
    item.recordDate = record.fileDate;
    const auto handsetPath = HandsetPathOf(record);
    const auto copyPath = CopyPathOf(set_, record);
    // When the path is refused, the record's own path still names the item in the report.
    item.handsetPath = handsetPath.value_or(record.HandsetPath());
    if (!handsetPath || !copyPath) return Fail(item, "the catalogue names a path that would leave its folder");
    item.copyPath = *copyPath;
    item.target = target_.TargetOf(*handsetPath);

    const CopyOnDisk copy = LookAtCopy(set_.dataPath, *copyPath);
    item.folder = copy.kind == CopyOnDisk::Kind::kFolder;
    // A folder counts as 0 bytes, so BytesRestored adds up file contents only.
    item.size = item.folder ? 0 : copy.info.size;
    item.lastWrite = copy.info.lastWriteTime;
    const CopyCheck check = CheckCopy(*copyPath, copy, record);
    // A missing, linked or unreadable copy fails whatever the options say, because there is
    // nothing to write from. Other mismatches can be overridden.
    if (!check.intact) {
      if (copy.kind == CopyOnDisk::Kind::kMissing || copy.kind == CopyOnDisk::Kind::kLink ||
          copy.kind == CopyOnDisk::Kind::kUnreadable)
        return Fail(item, check.problem);
      // Set before the option is tested, so a damaged copy restored with `overwrite` ends as
      // kRestored and still says what was wrong with it.
      item.detail = check.problem;
      if (!options_.overwrite) {
        item.outcome = RestoreItem::Outcome::kDamaged;
        return item;
      }
    }

    RestoreTarget::Existing existing;
    if (DWORD status = target_.Look(item.target, &existing))
      return Fail(item, "the target cannot be looked at (error " + std::to_string(status) + ")");
    // `overwrite` does not get past this: a file never replaces a folder, nor a folder a file.
    if (existing.exists && existing.folder != item.folder)
      return Fail(item, existing.folder ? "a folder stands where the file goes" : "a file stands where the folder goes");
    // Times matter for files only; a folder that already stands there goes on to MakeFolders.
    if (existing.exists && !item.folder && !options_.overwrite && IsNewer(existing.lastWrite, item.lastWrite)) {
      item.outcome = RestoreItem::Outcome::kKeptNewer;
      item.detail = "the file there is newer than the copy";
      return item;
    }
    // A dry run has gone through every check above and skips just the changes, so its kRestored
    // means "would be written".
    if (!options_.dryRun) {
      // A folder record is made itself, while a file needs the folder above it first.
      const std::u16string folder = item.folder ? item.target : ParentOf(item.target);
      if (DWORD status = target_.MakeFolders(folder))
        return Fail(item, "its folder cannot be made (error " + std::to_string(status) + ")");
      if (!item.folder) {
        if (DWORD status = target_.WriteFile(*copyPath, item.target, copy.info.attributes))
          return Fail(item, "it cannot be written (error " + std::to_string(status) + ")");
      }
    }
    item.outcome = RestoreItem::Outcome::kRestored;
    return item;
  }

 private:
  static RestoreItem Fail(RestoreItem& item, std::string why) {
    item.outcome = RestoreItem::Outcome::kFailed;
    item.detail = std::move(why);
    return item;
  }

  const BackupSet& set_;
  RestoreTarget& target_;
  const RestoreOptions& options_;
};

}  // namespace

// A set of pointers keeps a record that two patterns match from being planned twice. Its order is
// by address and means nothing, hence the sort at the end.
RestorePlan PlanRestore(const std::vector<catalogue::CatalogueRecord>& records,
                        const std::vector<HandsetPattern>& patterns, std::int16_t level) {
  RestorePlan plan;
  plan.level = level;
  std::set<const CatalogueRecord*> chosen;
  for (const HandsetPattern& pattern : patterns) {
    bool matched = false;
    std::set<std::int16_t> elsewhere;
    for (const CatalogueRecord& record : records) {
      if (!pattern.Matches(record.HandsetPath())) continue;
      if (record.archiveLevel == level) {
        matched = true;
        chosen.insert(&record);
      } else {
        elsewhere.insert(record.archiveLevel);
      }
    }
    // With level 0 asked for, a pattern that matches only at levels 2 and 1 is listed with {1, 2};
    // one that matches nowhere gets an empty list.
    if (!matched) plan.unmatched.push_back({pattern.text(), {elsewhere.begin(), elsewhere.end()}});
  }
  plan.records.assign(chosen.begin(), chosen.end());
  std::sort(plan.records.begin(), plan.records.end(), [](const CatalogueRecord* a, const CatalogueRecord* b) {
    const int order = text::NameICompare(a->HandsetPath(), b->HandsetPath());
    // The id settles equal paths, so the same records give the same order on every run.
    return order != 0 ? order < 0 : a->id < b->id;
  });
  return plan;
}

const char* OutcomeName(RestoreItem::Outcome outcome) {
  switch (outcome) {
    case RestoreItem::Outcome::kRestored: return "restored";
    case RestoreItem::Outcome::kKeptNewer: return "kept-newer";
    case RestoreItem::Outcome::kDamaged: return "damaged";
    case RestoreItem::Outcome::kFailed: return "failed";
  }
  return "unknown";
}

std::size_t RestoreReport::Count(RestoreItem::Outcome outcome) const {
  return static_cast<std::size_t>(
      std::count_if(items.begin(), items.end(), [&](const RestoreItem& item) { return item.outcome == outcome; }));
}

std::uint64_t RestoreReport::BytesRestored() const {
  std::uint64_t bytes = 0;
  for (const RestoreItem& item : items)
    if (item.outcome == RestoreItem::Outcome::kRestored) bytes += item.size;
  return bytes;
}

// Patterns that matched nothing are not seen here; they stand in the plan's `unmatched`.
bool RestoreReport::Complete() const {
  return Count(RestoreItem::Outcome::kDamaged) == 0 && Count(RestoreItem::Outcome::kFailed) == 0;
}

RestoreReport Restore(const BackupSet& set, const RestorePlan& plan, RestoreTarget& target,
                      const RestoreOptions& options, const RestoreProgress& progress) {
  RestoreReport report;
  Restorer restorer(set, target, options);
  for (std::size_t i = 0; i < plan.records.size(); ++i) {
    // Called before the record is handled: three records report 0, 1 and 2 done, never 3.
    if (progress) progress(i, plan.records.size(), plan.records[i]->HandsetPath());
    report.items.push_back(restorer.RestoreOne(*plan.records[i]));
  }
  return report;
}

}  // namespace dab::tools
