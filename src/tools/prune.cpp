/*
 * Removes copies the backup set no longer keeps, together with their catalogue records. PlanPrune
 * only looks: it gathers targets from the folders on the disk and from the records, with their
 * sizes and record ids. Prune then works through that plan target by target, deleting the folder
 * first and afterwards the records of the copies that are gone. A dry run reports the plan's own
 * figures and changes nothing.
 */
#include "tools/prune.h"

#include <map>
#include <set>

#include "catalogue/backup_catalogue.h"
#include "platform/base/text.h"
#include "platform/files/pc_files.h"
#include "tools/copy_check.h"
#include "tools/copy_path.h"
#include "tools/verify.h"

namespace dab::tools {
namespace {

using catalogue::CatalogueRecord;

std::u16string Join(std::u16string_view folder, std::u16string_view name) {
  std::u16string path(folder);
  if (!path.empty() && path.back() != u'\\') path += u'\\';
  return path + std::u16string(name);
}

// A folder that cannot be listed gives no entries, so callers treat it like an empty one.
std::vector<files::FindData> Entries(const std::u16string& folder) {
  std::vector<files::FindData> entries;
  if (files::FindFiles(Join(folder, u"*.*"), &entries) != ERROR_SUCCESS) entries.clear();
  return entries;
}

// Files and bytes below a folder, without following links.
void Measure(const std::u16string& folder, PruneTarget* target) {
  for (const files::FindData& entry : Entries(folder)) {
    if (!files::NamesOneEntry(entry.name)) continue;
    const std::u16string path = Join(folder, entry.name);
    if (files::IsSymbolicLink(path)) continue;
    if (entry.attributes & files::FILE_ATTRIBUTE_DIRECTORY) {
      Measure(path, target);
    } else {
      ++target->files;
      target->bytes += entry.size;
    }
  }
}

void ClearReadOnly(const std::u16string& path, DWORD attributes) {
  if (attributes & files::FILE_ATTRIBUTE_READONLY)
    files::SetFileAttributes(path, attributes & ~files::FILE_ATTRIBUTE_READONLY);
}

// Deletes a folder tree. A link is removed itself, never what it points at; a name this
// computer cannot address is left, and named.
void DeleteTree(const std::u16string& folder, PruneOutcome* outcome) {
  // The contents go before the folder, since only an empty folder can be removed. A problem with
  // one entry is noted and the rest are still tried.
  for (const files::FindData& entry : Entries(folder)) {
    const std::u16string path = Join(folder, entry.name);
    if (!files::NamesOneEntry(entry.name)) {
      outcome->problems.push_back(text::ToUtf8Lossy(path) + ": a name this computer cannot use; left as it is");
      continue;
    }
    // This test comes before the folder test, because a link to a folder may look like a folder
    // and must not be entered.
    if (files::IsSymbolicLink(path)) {
      if (DWORD rc = files::DeleteFile(path))
        outcome->problems.push_back(text::ToUtf8Lossy(path) + ": the link cannot be removed (error " +
                                    std::to_string(rc) + ")");
      continue;
    }
    if (entry.attributes & files::FILE_ATTRIBUTE_DIRECTORY) {
      DeleteTree(path, outcome);
      continue;
    }
    ClearReadOnly(path, entry.attributes);
    if (DWORD rc = files::DeleteFile(path)) {
      outcome->problems.push_back(text::ToUtf8Lossy(path) + ": cannot be deleted (error " + std::to_string(rc) + ")");
    } else {
      outcome->bytesFreed += entry.size;
    }
  }
  DWORD attributes = 0;
  // A folder that is not there needs no removal and is no problem; this is the case for a target
  // known only from records.
  if (files::GetFileAttributes(folder, &attributes) != ERROR_SUCCESS) return;
  ClearReadOnly(folder, attributes);
  // An entry left behind makes this removal fail too. It has been named already, so the folder is
  // reported only when the outcome holds no problem yet.
  if (DWORD rc = files::RemoveDirectory(folder); rc != ERROR_SUCCESS && outcome->problems.empty())
    outcome->problems.push_back(text::ToUtf8Lossy(folder) + ": cannot be removed (error " + std::to_string(rc) + ")");
}

// The folder names of a level folder on the disk.
std::vector<std::u16string> DriveFoldersOnDisk(const std::u16string& levelFolder) {
  std::vector<std::u16string> names;
  // Only folders are taken, so the catalogue and log files lying in the Backup folder never become
  // drive folders to prune.
  for (const files::FindData& entry : Entries(levelFolder))
    if ((entry.attributes & files::FILE_ATTRIBUTE_DIRECTORY) && files::NamesOneEntry(entry.name))
      names.push_back(entry.name);
  return names;
}

}  // namespace

PrunePlan PlanPrune(const BackupSet& set, const std::vector<CatalogueRecord>& records,
                    const std::optional<std::vector<std::u16string>>& handsetDriveFolders, bool removeDriveFolders) {
  PrunePlan plan;
  // Levels come from both sides: one may have a folder without records, or records without a
  // folder. The set holds each level once, in rising order.
  std::set<std::int16_t> levels;
  for (std::int16_t level : LevelFoldersOnDisk(set)) levels.insert(level);
  for (const CatalogueRecord& record : records) levels.insert(record.archiveLevel);

  std::set<std::u16string> mapped;
  if (handsetDriveFolders)
    for (const std::u16string& name : *handsetDriveFolders) mapped.insert(text::FoldName(name));

  for (std::int16_t level : levels) {
    const std::u16string levelFolder = set.LevelFolder(level);
    // With archiveLevels 3, level 4 and above are targets as a whole and level 3 is kept. A whole
    // level needs no look at its drive folders.
    if (level > set.archiveLevels) {
      PruneTarget target{PruneTarget::Kind::kLevel, level, {}, levelFolder, {}, 0, 0};
      for (const CatalogueRecord& record : records)
        if (record.archiveLevel == level) target.recordIds.push_back(record.id);
      if (!files::IsSymbolicLink(levelFolder)) Measure(levelFolder, &target);
      plan.targets.push_back(std::move(target));
      continue;
    }
    // Without a list of the handset's drives no drive folder can be judged, so none is planned. An
    // empty list is different: it maps nothing, and every drive folder found counts as an orphan.
    if (!handsetDriveFolders) continue;
    // Drive folders of this level, from the disk and from the records, by their folded name.
    std::map<std::u16string, PruneTarget> orphans;
    for (const std::u16string& name : DriveFoldersOnDisk(levelFolder)) {
      if (mapped.contains(text::FoldName(name))) continue;
      PruneTarget target{PruneTarget::Kind::kDriveFolder, level, name, Join(levelFolder, name), {}, 0, 0};
      if (!files::IsSymbolicLink(target.folder)) Measure(target.folder, &target);
      orphans.emplace(text::FoldName(name), std::move(target));
    }
    for (const CatalogueRecord& record : records) {
      if (record.archiveLevel != level || mapped.contains(text::FoldName(record.driveId))) continue;
      // driveId is about to become part of a path that may be deleted, so a record with an
      // unusable one is passed over.
      if (!IsUsableName(record.driveId)) continue;
      // A record joins the target its folder made above, or makes a new one with no files and
      // bytes when the folder is not on the disk, so that its records can still be removed.
      auto [it, added] = orphans.try_emplace(text::FoldName(record.driveId));
      if (added) it->second = {PruneTarget::Kind::kDriveFolder, level, record.driveId, Join(levelFolder, record.driveId),
                               {}, 0, 0};
      it->second.recordIds.push_back(record.id);
    }
    // Drive folders that are not to be removed are still listed in the plan, apart from the
    // targets.
    for (auto& [key, target] : orphans) (removeDriveFolders ? plan.targets : plan.driveFoldersLeft).push_back(target);
  }
  return plan;
}

std::uint64_t PruneReport::BytesFreed() const {
  std::uint64_t bytes = 0;
  for (const PruneOutcome& outcome : outcomes) bytes += outcome.bytesFreed;
  return bytes;
}

bool PruneReport::Complete() const {
  if (!catalogueFailure.empty()) return false;
  for (const PruneOutcome& outcome : outcomes)
    if (!outcome.removed) return false;
  return true;
}

PruneReport Prune(const BackupSet& set, const PrunePlan& plan, bool dryRun) {
  PruneReport report;
  catalogue::CBackupCatalogue catalogue;
  // The catalogue is opened before the first deletion, so that a failure here leaves every copy in
  // place. A dry run or an empty plan does not need it.
  if (!dryRun && !plan.targets.empty() && !catalogue.OpenCatalogue(set.CatalogueFolder(), set.deviceName)) {
    report.catalogueFailure = catalogue.LastFailure();
    return report;
  }
  for (const PruneTarget& target : plan.targets) {
    PruneOutcome outcome;
    outcome.target = target;
    if (dryRun) {
      outcome.removed = true;
      outcome.bytesFreed = target.bytes;
      outcome.recordsRemoved = target.recordIds.size();
      report.outcomes.push_back(std::move(outcome));
      continue;
    }
    if (files::IsSymbolicLink(target.folder)) {
      // A link in the data folder's place: it goes, what it points at stays.
      if (DWORD rc = files::DeleteFile(target.folder))
        outcome.problems.push_back(text::ToUtf8Lossy(target.folder) + ": the link cannot be removed (error " +
                                   std::to_string(rc) + ")");
    } else {
      DeleteTree(target.folder, &outcome);
    }
    // The records of copies that are gone now, in one transaction.
    std::vector<LONG> gone;
    DWORD attributes = 0;
    // What counts is the state after the deletion, so a folder that was missing from the start is
    // gone as well.
    const bool folderGone = files::GetFileAttributes(target.folder, &attributes) != ERROR_SUCCESS;
    if (folderGone) {
      gone = target.recordIds;
    } else {
      // Part of the folder is still there. The level's records are read again, and of this
      // target's records only those whose copy is missing, or whose names give no path, are
      // removed; copies that stayed keep theirs.
      auto records = catalogue::ListCatalogueRecords(catalogue.CatalogueFile(), target.level);
      std::set<LONG> ids(target.recordIds.begin(), target.recordIds.end());
      for (const CatalogueRecord& record : records) {
        if (!ids.contains(record.id)) continue;
        const auto copy = CopyPathOf(set, record);
        if (!copy || LookAtCopy(set.dataPath, *copy).kind == CopyOnDisk::Kind::kMissing) gone.push_back(record.id);
      }
    }
    if (!catalogue.RemoveFileRecordsById(gone)) {
      outcome.problems.push_back(catalogue.LastFailure());
    } else {
      outcome.recordsRemoved = gone.size();
    }
    // A target whose folder is gone still does not count as removed when a problem was noted, such
    // as records that could not be deleted.
    outcome.removed = folderGone && outcome.problems.empty();
    report.outcomes.push_back(std::move(outcome));
  }
  return report;
}

}  // namespace dab::tools
