#include "tools/restore.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "platform/base/text.h"
#include "platform/files/pc_files.h"
#include "platform/files/work_share.h"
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

// Items are prepared in order, finished several folders at a time (the items of one target
// folder one after another on one thread: files added to a folder from several threads at once
// would keep its index of names stale), then handed on in order.
constexpr std::size_t kItemsInFlight = 4096;
constexpr std::size_t kFoldersInFlight = 64;
// Folders known to be made at the target, kept up to this many (then forgotten and made again).
constexpr std::size_t kFoldersKept = 4096;

// The copies of a folder of the data folder, as one listing of it shows them: consecutive
// records of one folder cost one listing, not a look (and a look at every folder on the way)
// each. The data folder is confined while a restore reads it, so a link is listed as one. A
// folder that is not plainly a folder of the data folder (missing, a link on the way, not
// listable) has its copies looked at one by one.
class CopyFolderView {
 public:
  CopyFolderView(std::u16string_view dataPath, bool confined) : dataPath_(dataPath), confined_(confined) {}

  CopyOnDisk Look(const std::u16string& copyPath) {
    const std::u16string folder = ParentOf(copyPath);
    if (!listed_ || folder != folder_) List(folder);
    if (!usable_) return LookAtCopy(dataPath_, copyPath);
    const std::u16string name = copyPath.substr(folder.size() + 1);
    CopyOnDisk copy;
    const auto found = byName_.find(text::FoldName(name));
    if (found == byName_.end()) return copy;  // missing
    // The spelling of the record first, as the path's resolution takes it.
    const files::FindData* chosen = found->second.front();
    for (const files::FindData* one : found->second)
      if (one->name == name) chosen = one;
    copy.info = *chosen;
    if (chosen->attributes & files::FILE_ATTRIBUTE_REPARSE_POINT) {
      copy.kind = CopyOnDisk::Kind::kLink;
    } else {
      copy.kind = (chosen->attributes & files::FILE_ATTRIBUTE_DIRECTORY) ? CopyOnDisk::Kind::kFolder
                                                                         : CopyOnDisk::Kind::kFile;
    }
    return copy;
  }

 private:
  void List(const std::u16string& folder) {
    listed_ = true;
    folder_ = folder;
    entries_.clear();
    byName_.clear();
    usable_ = false;
    if (!confined_ || LookAtCopy(dataPath_, folder).kind != CopyOnDisk::Kind::kFolder) return;
    const DWORD status = files::FindFiles(folder + u"\\*.*", &entries_);
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) return;
    for (const files::FindData& entry : entries_) byName_[text::FoldName(entry.name)].push_back(&entry);
    usable_ = true;
  }

  std::u16string dataPath_;
  bool confined_;
  bool listed_ = false;
  bool usable_ = false;
  std::u16string folder_;
  std::vector<files::FindData> entries_;
  std::unordered_map<std::u16string, std::vector<const files::FindData*>> byName_;
};

// One record on its way: what was found of it (on the calling thread), then what became of it.
struct Pending {
  const CatalogueRecord* record = nullptr;
  RestoreItem item;
  CopyOnDisk copy;
  bool decided = false;  // the item's outcome is already known
};

class Restorer {
 public:
  Restorer(const BackupSet& set, RestoreTarget& target, const RestoreOptions& options, bool confined)
      : set_(set), target_(target), options_(options), copies_(set.dataPath, confined) {}

  // The paths of the record and a look at its copy.
  Pending Prepare(const CatalogueRecord& record) {
    Pending pending;
    pending.record = &record;
    RestoreItem& item = pending.item;
    item.recordDate = record.fileDate;
    const auto handsetPath = HandsetPathOf(record);
    const auto copyPath = CopyPathOf(set_, record);
    item.handsetPath = handsetPath.value_or(record.HandsetPath());
    if (!handsetPath || !copyPath) {
      Fail(item, "the catalogue names a path that would leave its folder");
      pending.decided = true;
      return pending;
    }
    item.copyPath = *copyPath;
    item.target = target_.TargetOf(*handsetPath);
    pending.copy = copies_.Look(item.copyPath);
    item.folder = pending.copy.kind == CopyOnDisk::Kind::kFolder;
    item.size = item.folder ? 0 : pending.copy.info.size;
    item.lastWrite = pending.copy.info.lastWriteTime;
    return pending;
  }

  // True when the target folder was not there: nothing this restore does not write stands in it.
  bool FolderIsNew(const std::u16string& folder) {
    RestoreTarget::Existing existing;
    return target_.Look(folder, &existing) == ERROR_SUCCESS && !existing.exists;
  }

  // Checks the copy and writes it; may run on several threads at once for different records.
  // `inNewFolder`: the target's folder was not there when its items began, so no file stands at
  // the target (each target is written by one record).
  void Finish(Pending& pending, bool inNewFolder) {
    if (pending.decided) return;
    RestoreItem& item = pending.item;
    const CopyOnDisk& copy = pending.copy;
    const CopyCheck check = CheckCopy(item.copyPath, copy, *pending.record);
    if (!check.intact) {
      if (copy.kind == CopyOnDisk::Kind::kMissing || copy.kind == CopyOnDisk::Kind::kLink ||
          copy.kind == CopyOnDisk::Kind::kUnreadable)
        return Fail(item, check.problem);
      item.detail = check.problem;
      if (!options_.overwrite) {
        item.outcome = RestoreItem::Outcome::kDamaged;
        return;
      }
    }

    RestoreTarget::Existing existing;
    if (DWORD status = inNewFolder && !item.folder ? ERROR_SUCCESS : target_.Look(item.target, &existing))
      return Fail(item, "the target cannot be looked at (error " + std::to_string(status) + ")");
    if (existing.exists && existing.folder != item.folder)
      return Fail(item, existing.folder ? "a folder stands where the file goes" : "a file stands where the folder goes");
    if (existing.exists && !item.folder && !options_.overwrite && IsNewer(existing.lastWrite, item.lastWrite)) {
      item.outcome = RestoreItem::Outcome::kKeptNewer;
      item.detail = "the file there is newer than the copy";
      return;
    }
    if (!options_.dryRun) {
      const std::u16string folder = item.folder ? item.target : ParentOf(item.target);
      if (DWORD status = MakeFolders(folder))
        return Fail(item, "its folder cannot be made (error " + std::to_string(status) + ")");
      if (!item.folder) {
        if (DWORD status = target_.WriteFile(item.copyPath, item.target, copy.info.attributes))
          return Fail(item, "it cannot be written (error " + std::to_string(status) + ")");
      }
    }
    item.outcome = RestoreItem::Outcome::kRestored;
  }

 private:
  static void Fail(RestoreItem& item, std::string why) {
    item.outcome = RestoreItem::Outcome::kFailed;
    item.detail = std::move(why);
  }

  // Each target folder is made once (two threads making one folder at once both succeed).
  DWORD MakeFolders(const std::u16string& folder) {
    {
      std::lock_guard lock(madeMutex_);
      if (made_.contains(folder)) return ERROR_SUCCESS;
    }
    if (DWORD status = target_.MakeFolders(folder)) return status;
    std::lock_guard lock(madeMutex_);
    if (made_.size() >= kFoldersKept) made_.clear();
    made_.insert(folder);
    return ERROR_SUCCESS;
  }

  const BackupSet& set_;
  RestoreTarget& target_;
  const RestoreOptions& options_;
  CopyFolderView copies_;
  std::mutex madeMutex_;
  std::unordered_set<std::u16string> made_;
};

}  // namespace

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
    if (!matched) plan.unmatched.push_back({pattern.text(), {elsewhere.begin(), elsewhere.end()}});
  }
  // In handset-path order, each record's path made once.
  std::vector<std::pair<std::u16string, const CatalogueRecord*>> ordered;
  ordered.reserve(chosen.size());
  for (const CatalogueRecord* record : chosen) ordered.emplace_back(record->HandsetPath(), record);
  chosen.clear();
  std::sort(ordered.begin(), ordered.end(), [](const auto& a, const auto& b) {
    const int order = text::NameICompare(a.first, b.first);
    return order != 0 ? order < 0 : a.second->id < b.second->id;
  });
  plan.records.reserve(ordered.size());
  for (const auto& [path, record] : ordered) plan.records.push_back(record);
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

void RestoreReport::Add(const RestoreItem& item) {
  ++counts_[static_cast<std::size_t>(item.outcome)];
  if (item.outcome == RestoreItem::Outcome::kRestored) bytesRestored_ += item.size;
}

// Patterns that matched nothing are not seen here; they stand in the plan's `unmatched`.
bool RestoreReport::Complete() const {
  return Count(RestoreItem::Outcome::kDamaged) == 0 && Count(RestoreItem::Outcome::kFailed) == 0;
}

RestoreReport RestoreEach(const BackupSet& set, const RestorePlan& plan, RestoreTarget& target,
                          const RestoreOptions& options, const RestoreProgress& progress, const RestoreItemDone& each) {
  // Links in the data folder are then listed as links, and never followed by a read.
  files::ConfinedFolder confined;
  const bool isConfined = files::ConfinedFolder::Confine(set.dataPath, &confined) == ERROR_SUCCESS;
  RestoreReport report;
  Restorer restorer(set, target, options, isConfined);
  const bool several = target.TakesSeveralAtOnce();
  // A target that takes one file at a time (the handset) hands each on as soon as it is written.
  const std::size_t inFlight = several ? kItemsInFlight : 1;
  const std::size_t total = plan.records.size();
  std::vector<Pending> batch;
  struct Group {
    std::size_t first = 0, last = 0;  // items of `batch`
    std::u16string folder;            // their target folder
  };
  std::vector<Group> groups;
  for (std::size_t next = 0; next < total;) {
    const std::size_t first = next;
    batch.clear();
    groups.clear();
    while (next < total && batch.size() < inFlight) {
      Pending pending = restorer.Prepare(*plan.records[next]);
      std::u16string folder = ParentOf(pending.item.target);
      if (groups.empty() || groups.back().folder != folder) {
        if (groups.size() == kFoldersInFlight) break;
        groups.push_back({batch.size(), batch.size(), std::move(folder)});
      }
      batch.push_back(std::move(pending));
      groups.back().last = batch.size();
      ++next;
    }
    const auto finish = [&](std::size_t g) {
      const Group& group = groups[g];
      // A folder target's new folder needs no look at each of its files.
      const bool inNewFolder = several && !options.dryRun && !group.folder.empty() && restorer.FolderIsNew(group.folder);
      for (std::size_t i = group.first; i < group.last; ++i) restorer.Finish(batch[i], inNewFolder);
    };
    if (several) {
      files::detail::ShareWork(groups.size(), finish);
    } else {
      for (std::size_t g = 0; g < groups.size(); ++g) finish(g);
    }
    for (std::size_t i = 0; i < batch.size(); ++i) {
      if (progress) progress(first + i, total, batch[i].item.handsetPath);
      report.Add(batch[i].item);
      if (each) each(batch[i].item);
    }
  }
  return report;
}

RestoreReport Restore(const BackupSet& set, const RestorePlan& plan, RestoreTarget& target,
                      const RestoreOptions& options, const RestoreProgress& progress) {
  std::vector<RestoreItem> items;
  RestoreReport report = RestoreEach(set, plan, target, options, progress,
                                     [&](const RestoreItem& item) { items.push_back(item); });
  report.items = std::move(items);
  return report;
}

}  // namespace dab::tools
