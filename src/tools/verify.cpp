/*
 * The check goes both ways: from each record to its copy, then from what lies on the disk back to
 * the records. Verifier first indexes the records by folded place and by level; Run then visits
 * every level that has a folder or a record, calling CheckRecords before WalkLevel. Findings and
 * counters gather in one report that Run moves out at its end, so a Verifier serves a single run.
 * The indexes point into the caller's records, which must outlive it.
 */
#include "tools/verify.h"

#include <algorithm>
#include <map>
#include <set>
#include <tuple>

#include "platform/base/text.h"
#include "platform/files/pc_files.h"
#include "tools/copy_check.h"
#include "tools/copy_path.h"

namespace dab::tools {
namespace {

using catalogue::CatalogueRecord;

// Where a record's copy lies, as names compare: level, drive folder, folder path, name.
using Key = std::tuple<std::int16_t, std::u16string, std::u16string, std::u16string>;

// Both the index and every lookup must build their keys here: an unfolded name would miss its
// folded counterpart and show up as unrecorded.
Key KeyOf(std::int16_t level, std::u16string_view drive, std::u16string_view folder, std::u16string_view name) {
  return {level, text::FoldName(drive), text::FoldName(folder), text::FoldName(name)};
}

// An empty folder adds no backslash, so paths below a drive folder start bare: "Documents", then
// "Documents\Work". Keys built while walking rely on that form.
std::u16string Join(std::u16string_view folder, std::u16string_view name) {
  std::u16string path(folder);
  if (!path.empty() && path.back() != u'\\') path += u'\\';
  return path + std::u16string(name);
}

// The entries of a folder ("" when it has none); false when it cannot be listed.
bool ListFolder(const std::u16string& folder, std::vector<files::FindData>* entries, DWORD* error) {
  *error = files::FindFiles(Join(folder, u"*.*"), entries);
  // "File not found" means the folder is there but nothing in it matches, so it becomes an empty
  // list. A folder that is itself absent gives "path not found" and stays an error, which
  // WalkLevel tells apart.
  if (*error == ERROR_FILE_NOT_FOUND) {
    entries->clear();
    *error = ERROR_SUCCESS;
  }
  return *error == ERROR_SUCCESS;
}

class Verifier {
 public:
  // Each key holds a list, not a single record, so that several records for one copy can be
  // noticed.
  Verifier(const BackupSet& set, const std::vector<CatalogueRecord>& records, const VerifyProgress& progress)
      : set_(set), progress_(progress) {
    for (const CatalogueRecord& record : records)
      byKey_[KeyOf(record.archiveLevel, record.driveId, record.filePath, record.filename)].push_back(&record);
    for (const CatalogueRecord& record : records) byLevel_[record.archiveLevel].push_back(&record);
  }

  // With 2 archive levels kept, a level 3 gets one finding from AboveLevels, and neither its
  // records nor its files are checked.
  VerifyReport Run(std::optional<std::int16_t> only) {
    std::set<std::int16_t> levels;
    for (std::int16_t level : LevelFoldersOnDisk(set_)) levels.insert(level);
    for (const auto& [level, records] : byLevel_) levels.insert(level);
    for (std::int16_t level : levels) {
      if (only && level != *only) continue;
      report_.levels.push_back(level);
      if (level > set_.archiveLevels) {
        AboveLevels(level);
      } else {
        CheckRecords(level);
        WalkLevel(level);
      }
    }
    return std::move(report_);
  }

 private:
  void Add(Finding::Kind kind, std::int16_t level, std::u16string pcPath, std::string detail,
           const CatalogueRecord* record = nullptr) {
    // The fields are filled by position: the empty braces are handsetPath and the last 0 is
    // recordId, both set below only when there is a record.
    Finding finding{kind, level, std::move(pcPath), {}, std::move(detail), 0};
    if (record != nullptr) {
      finding.handsetPath = record->HandsetPath();
      finding.recordId = record->id;
    }
    report_.findings.push_back(std::move(finding));
  }

  void AboveLevels(std::int16_t level) {
    // For a level that has a folder but no records this adds an empty list. That does not disturb
    // Run, which is looping over its own set of levels.
    const std::size_t records = byLevel_[level].size();
    Add(Finding::Kind::kAboveLevels, level, set_.LevelFolder(level),
        "level " + std::to_string(level) + " is above the " + std::to_string(set_.archiveLevels) +
            " archive levels kept (" + std::to_string(records) + (records == 1 ? " record" : " records") +
            "); 'dabackup prune' removes it");
  }

  void CheckRecords(std::int16_t level) {
    const auto& records = byLevel_[level];
    std::uint64_t total = 0;
    // The cast takes the recorded size as an unsigned 32-bit number, so a size held as a negative
    // integer counts as 2 GB or more instead of lowering the total.
    for (const CatalogueRecord* record : records) total += static_cast<DWORD>(record->fileSize);
    for (const CatalogueRecord* record : records) {
      ++report_.records;
      const auto& sharing = byKey_[KeyOf(level, record->driveId, record->filePath, record->filename)];
      const auto copy = CopyPathOf(set_, *record);
      if (!copy) {
        Add(Finding::Kind::kUnusable, level, {}, "the record names a path that would leave the data folder", record);
        // Without a usable path there is nothing to look at, and the record gets no duplicate
        // finding either.
        continue;
      }
      // Only the first record of a group reports it: three records for one copy give one finding
      // that says 3. Each of the three is still checked against the copy.
      if (sharing.size() > 1 && sharing.front() == record) {
        Add(Finding::Kind::kDuplicate, level, *copy, std::to_string(sharing.size()) + " records stand for this copy",
            record);
      }
      if (progress_) progress_(report_.bytesRead, total, *copy);
      const CopyOnDisk onDisk = LookAtCopy(set_.dataPath, *copy);
      const CopyCheck check = CheckCopy(*copy, onDisk, *record);
      report_.bytesRead += check.bytesRead;
      if (check.intact) continue;
      const bool missing = onDisk.kind == CopyOnDisk::Kind::kMissing;
      // A failed check that is neither a missing copy nor a link counts as changed, an unreadable
      // copy included.
      Add(missing ? Finding::Kind::kMissing : (onDisk.kind == CopyOnDisk::Kind::kLink ? Finding::Kind::kLink
                                                                                       : Finding::Kind::kChanged),
          level, *copy, check.problem, record);
    }
  }

  void WalkLevel(std::int16_t level) {
    const std::u16string root = set_.LevelFolder(level);
    // Tested before listing, because listing the folder would already follow the link.
    if (files::IsSymbolicLink(root)) {
      Add(Finding::Kind::kLink, level, root, "the level folder is a symbolic link; it was not looked into");
      return;
    }
    std::vector<files::FindData> entries;
    DWORD error = 0;
    if (!ListFolder(root, &entries, &error)) {
      // A level folder that does not exist is no finding of its own: CheckRecords has already
      // dealt with each record of the level.
      if (error != ERROR_PATH_NOT_FOUND) {
        Add(Finding::Kind::kUnusable, level, root, "the folder cannot be listed (error " + std::to_string(error) + ")");
      }
      return;
    }
    for (const files::FindData& entry : entries) {
      const std::u16string path = Join(root, entry.name);
      if (!LooksUsable(level, path, entry.name)) continue;
      if (entry.attributes & files::FILE_ATTRIBUTE_DIRECTORY) {
        ++report_.folders;
        // The folder path starts empty, so a file directly in the drive folder is looked up with
        // an empty path.
        WalkFolder(level, entry.name, {}, path);
      } else if (files::IsTemporaryName(entry.name)) {
        ++report_.files;
        Add(Finding::Kind::kPartial, level, path, "left by an interrupted transfer or copy");
      } else if (level != 0 || !BackupSet::IsCatalogueFolderFile(entry.name)) {
        ++report_.files;
        Add(Finding::Kind::kStray, level, path, "a file outside every drive folder: it is no copy");
      }
    }
  }

  // False (and a finding) for an entry the walk must not go into or take as a copy.
  bool LooksUsable(std::int16_t level, const std::u16string& path, const std::u16string& name) {
    // The name is tested first, because the path handed to the link test is built from it.
    if (!files::NamesOneEntry(name)) {
      Add(Finding::Kind::kUnusable, level, path, "a name this computer cannot use as a copy's name");
      return false;
    }
    // Not following links keeps the walk inside the data folder and out of endless loops.
    if (files::IsSymbolicLink(path)) {
      Add(Finding::Kind::kLink, level, path, "a symbolic link in the data folder; it was not followed");
      return false;
    }
    return true;
  }

  // Two paths go down together: `folderPath`, relative to the drive folder, is for the record
  // keys, and `path` is for the disk.
  void WalkFolder(std::int16_t level, const std::u16string& drive, const std::u16string& folderPath,
                  const std::u16string& path) {
    std::vector<files::FindData> entries;
    DWORD error = 0;
    if (!ListFolder(path, &entries, &error)) {
      Add(Finding::Kind::kUnusable, level, path, "the folder cannot be listed (error " + std::to_string(error) + ")");
      return;
    }
    // Only empty folders need a record of their own; one with entries is not looked up. The drive
    // folder itself, with its empty `folderPath`, is exempt.
    if (entries.empty() && !folderPath.empty()) {
      // An empty folder stands for an empty handset folder, and is recorded as one.
      const std::size_t cut = folderPath.rfind(u'\\');
      // "Documents\Work" splits into "Documents" and "Work", while "Documents" alone gets an empty
      // parent. This is the same split of path and name that the records are indexed by.
      const std::u16string parent = cut == std::u16string::npos ? std::u16string() : folderPath.substr(0, cut);
      const std::u16string name = cut == std::u16string::npos ? folderPath : folderPath.substr(cut + 1);
      if (!byKey_.contains(KeyOf(level, drive, parent, name))) {
        Add(Finding::Kind::kUnrecorded, level, path, "an empty folder without a record");
      }
    }
    for (const files::FindData& entry : entries) {
      const std::u16string entryPath = Join(path, entry.name);
      if (!LooksUsable(level, entryPath, entry.name)) continue;
      if (entry.attributes & files::FILE_ATTRIBUTE_DIRECTORY) {
        ++report_.folders;
        WalkFolder(level, drive, Join(folderPath, entry.name), entryPath);
        continue;
      }
      ++report_.files;
      // Tested before the lookup, so a temporary name is reported as partial even if a record
      // exists for it.
      if (files::IsTemporaryName(entry.name)) {
        Add(Finding::Kind::kPartial, level, entryPath, "left by an interrupted transfer or copy");
      } else if (!byKey_.contains(KeyOf(level, drive, folderPath, entry.name))) {
        Add(Finding::Kind::kUnrecorded, level, entryPath, "a file without a record");
      }
    }
  }

  // This and `progress_` refer to the arguments of Verify, so a Verifier must not outlive that
  // call.
  const BackupSet& set_;
  const VerifyProgress& progress_;
  std::map<Key, std::vector<const CatalogueRecord*>> byKey_;
  std::map<std::int16_t, std::vector<const CatalogueRecord*>> byLevel_;
  VerifyReport report_;
};

}  // namespace

const char* KindName(Finding::Kind kind) {
  switch (kind) {
    case Finding::Kind::kChanged: return "changed";
    case Finding::Kind::kMissing: return "missing";
    case Finding::Kind::kUnrecorded: return "unrecorded";
    case Finding::Kind::kDuplicate: return "duplicate";
    case Finding::Kind::kPartial: return "partial";
    case Finding::Kind::kAboveLevels: return "above-levels";
    case Finding::Kind::kUnusable: return "unusable";
    case Finding::Kind::kLink: return "link";
    case Finding::Kind::kStray: return "stray";
  }
  return "unknown";
}

// "Archive12" builds up 1, then 12. "Archive", "Archive0", "Archive01" and "Archive40000" all give
// nothing; refusing a leading zero keeps two different numbers in names from meaning one level.
std::optional<std::int16_t> LevelOfFolderName(std::u16string_view name) {
  if (text::NameIEquals(name, u"Backup")) return 0;
  constexpr std::u16string_view kArchive = u"Archive";
  // At least one character must follow the word, which makes the leading-zero test below valid,
  // and at most five may, so the sum stays at or below 99999 and cannot overflow before the range
  // check.
  if (name.size() <= kArchive.size() || name.size() > kArchive.size() + 5 ||
      !text::NameIEquals(name.substr(0, kArchive.size()), kArchive))
    return std::nullopt;
  int level = 0;
  for (char16_t c : name.substr(kArchive.size())) {
    if (c < u'0' || c > u'9') return std::nullopt;
    level = level * 10 + (c - u'0');
  }
  if (level < 1 || level > 32767 || name[kArchive.size()] == u'0') return std::nullopt;
  return static_cast<std::int16_t>(level);
}

std::vector<std::int16_t> LevelFoldersOnDisk(const BackupSet& set) {
  std::vector<files::FindData> entries;
  std::vector<std::int16_t> levels;
  // A data folder that cannot be listed gives no levels, and Run then goes by the levels found in
  // the records.
  if (files::FindFiles(Join(set.dataPath, u"*.*"), &entries) != ERROR_SUCCESS) return levels;
  for (const files::FindData& entry : entries) {
    if (!(entry.attributes & files::FILE_ATTRIBUTE_DIRECTORY)) continue;
    if (auto level = LevelOfFolderName(entry.name)) levels.push_back(*level);
  }
  std::sort(levels.begin(), levels.end());
  // Case is ignored, so on a disk that tells case apart "Archive2" and "archive2" both give 2; the
  // level is listed once. `unique` drops neighbours only, hence the sort before it.
  levels.erase(std::unique(levels.begin(), levels.end()), levels.end());
  return levels;
}

VerifyReport Verify(const BackupSet& set, const std::vector<catalogue::CatalogueRecord>& records,
                    std::optional<std::int16_t> level, const VerifyProgress& progress) {
  return Verifier(set, records, progress).Run(level);
}

}  // namespace dab::tools
