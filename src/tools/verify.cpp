#include "tools/verify.h"

#include <algorithm>
#include <map>
#include <set>
#include <unordered_map>

#include "platform/base/text.h"
#include "platform/files/pc_files.h"
#include "platform/files/work_share.h"
#include "tools/copy_check.h"
#include "tools/copy_path.h"

namespace dab::tools {
namespace {

using catalogue::CatalogueRecord;

// A folder of copies as names compare: level, drive folder, folder path.
std::u16string FolderKeyOf(std::int16_t level, std::u16string_view drive, std::u16string_view folder) {
  std::u16string key(1, static_cast<char16_t>(level));
  key += text::FoldName(drive);
  key += u'\\';
  key += text::FoldName(folder);
  return key;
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

// A copy as its folder's listing describes it (the data folder is confined while it is checked,
// so a link is listed as one).
CopyOnDisk CopyOfEntry(const files::FindData& entry) {
  CopyOnDisk copy;
  copy.info = entry;
  if (entry.attributes & files::FILE_ATTRIBUTE_REPARSE_POINT) {
    copy.kind = CopyOnDisk::Kind::kLink;
  } else {
    copy.kind = (entry.attributes & files::FILE_ATTRIBUTE_DIRECTORY) ? CopyOnDisk::Kind::kFolder : CopyOnDisk::Kind::kFile;
  }
  return copy;
}

// Copies summed together, several at a time: enough to keep the kept threads busy.
constexpr std::size_t kChecksInFlight = 512;

// The records of one level are checked folder by folder as the walk lists each folder once, and
// the copies of many folders are summed together; a record whose folder the walk did not find (a
// missing folder, a link on the way) is looked at by its own path. The findings come as a check
// of the records one by one in ID order would give them, then those of the walk in its order.
class Verifier {
 public:
  Verifier(const BackupSet& set, const std::vector<CatalogueRecord>& records, const VerifyProgress& progress)
      : set_(set), progress_(progress) {
    for (const CatalogueRecord& record : records) byLevel_[record.archiveLevel].push_back(&record);
  }

  VerifyReport Run(std::optional<std::int16_t> only) {
    // Links in the data folder are then listed as links, and never followed by a read.
    files::ConfinedFolder confined;
    confined_ = files::ConfinedFolder::Confine(set_.dataPath, &confined) == ERROR_SUCCESS;
    std::set<std::int16_t> levels;
    for (std::int16_t level : LevelFoldersOnDisk(set_)) levels.insert(level);
    for (const auto& [level, records] : byLevel_) levels.insert(level);
    for (std::int16_t level : levels) {
      if (only && level != *only) continue;
      report_.levels.push_back(level);
      if (level > set_.archiveLevels) {
        AboveLevels(level);
      } else {
        CheckLevel(level);
      }
    }
    return std::move(report_);
  }

 private:
  // The records of one folder of copies, by folded name (positions in the level's records).
  struct FolderRecords {
    std::unordered_map<std::u16string, std::vector<std::size_t>> byName;
    bool listed = false;
  };
  struct PendingCheck {
    std::size_t position = 0;
    std::u16string path;
    CopyOnDisk copy;
    CopyCheck check;
  };

  Finding MakeFinding(Finding::Kind kind, std::int16_t level, std::u16string pcPath, std::string detail,
                      const CatalogueRecord* record = nullptr) {
    Finding finding{kind, level, std::move(pcPath), {}, std::move(detail), 0};
    if (record != nullptr) {
      finding.handsetPath = record->HandsetPath();
      finding.recordId = record->id;
    }
    return finding;
  }
  void Add(Finding::Kind kind, std::int16_t level, std::u16string pcPath, std::string detail) {
    walkFindings_.push_back(MakeFinding(kind, level, std::move(pcPath), std::move(detail)));
  }
  void AddForRecord(std::size_t position, Finding::Kind kind, std::u16string pcPath, std::string detail) {
    const CatalogueRecord* record = (*levelRecords_)[position];
    recordFindings_.emplace_back(position,
                                 MakeFinding(kind, record->archiveLevel, std::move(pcPath), std::move(detail), record));
  }

  void AboveLevels(std::int16_t level) {
    const std::size_t records = byLevel_[level].size();
    Add(Finding::Kind::kAboveLevels, level, set_.LevelFolder(level),
        "level " + std::to_string(level) + " is above the " + std::to_string(set_.archiveLevels) +
            " archive levels kept (" + std::to_string(records) + (records == 1 ? " record" : " records") +
            "); 'dabackup prune' removes it");
    report_.findings.insert(report_.findings.end(), walkFindings_.begin(), walkFindings_.end());
    walkFindings_.clear();
  }

  void CheckLevel(std::int16_t level) {
    levelRecords_ = &byLevel_[level];
    folders_.clear();
    totalBytes_ = 0;
    GroupRecords(level);
    WalkLevel(level);
    FlushChecks();
    CheckUnlistedRecords();
    std::stable_sort(recordFindings_.begin(), recordFindings_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [position, finding] : recordFindings_) report_.findings.push_back(std::move(finding));
    report_.findings.insert(report_.findings.end(), std::make_move_iterator(walkFindings_.begin()),
                            std::make_move_iterator(walkFindings_.end()));
    recordFindings_.clear();
    walkFindings_.clear();
    folders_.clear();
  }

  // The copy of a usable record of the level (made again where it is needed rather than kept).
  std::u16string CopyPathAt(std::size_t position) const { return *CopyPathOf(set_, *(*levelRecords_)[position]); }

  // Each usable record into its folder; the unusable and the duplicate ones found.
  void GroupRecords(std::int16_t level) {
    const auto& records = *levelRecords_;
    for (std::size_t i = 0; i < records.size(); ++i) {
      const CatalogueRecord& record = *records[i];
      ++report_.records;
      totalBytes_ += static_cast<DWORD>(record.fileSize);
      if (!CopyPathOf(set_, record)) {
        AddForRecord(i, Finding::Kind::kUnusable, {}, "the record names a path that would leave the data folder");
        continue;
      }
      folders_[FolderKeyOf(level, record.driveId, record.filePath)].byName[text::FoldName(record.filename)].push_back(i);
    }
    for (const auto& [key, folder] : folders_) {
      for (const auto& [name, sharing] : folder.byName) {
        if (sharing.size() > 1)
          AddForRecord(sharing.front(), Finding::Kind::kDuplicate, CopyPathAt(sharing.front()),
                       std::to_string(sharing.size()) + " records stand for this copy");
      }
    }
  }

  // The records of a folder the walk lists, against its entries.
  void CheckFolderRecords(std::int16_t level, const std::u16string& drive, const std::u16string& folderPath,
                          const std::vector<files::FindData>& entries) {
    auto found = folders_.find(FolderKeyOf(level, drive, folderPath));
    if (found == folders_.end() || found->second.listed) return;  // (a case twin is checked once)
    found->second.listed = true;
    std::unordered_map<std::u16string, std::vector<const files::FindData*>> byName;
    for (const files::FindData& entry : entries) byName[text::FoldName(entry.name)].push_back(&entry);
    for (const auto& [name, positions] : found->second.byName) {
      const auto entry = byName.find(name);
      for (std::size_t position : positions) {
        PendingCheck pending{position, CopyPathAt(position), {}, {}};
        if (entry != byName.end()) {
          // The spelling the record gives first, as the path's resolution finds it.
          const files::FindData* chosen = entry->second.front();
          for (const files::FindData* one : entry->second)
            if (one->name == (*levelRecords_)[position]->filename) chosen = one;
          pending.copy = CopyOfEntry(*chosen);
        }
        pending_.push_back(std::move(pending));
      }
    }
    if (pending_.size() >= kChecksInFlight) FlushChecks();
  }

  // Sums the copies waiting, several at a time, and records what they show.
  void FlushChecks() {
    files::detail::ShareWork(pending_.size(), [&](std::size_t i) {
      PendingCheck& one = pending_[i];
      one.check = CheckCopy(one.path, one.copy, *(*levelRecords_)[one.position]);
    });
    for (PendingCheck& one : pending_) Record(one.position, std::move(one.path), one.copy, one.check);
    if (progress_ && !pending_.empty()) progress_(report_.bytesRead, totalBytes_, pending_.back().path);
    pending_.clear();
  }

  void Record(std::size_t position, std::u16string path, const CopyOnDisk& copy, const CopyCheck& check) {
    report_.bytesRead += check.bytesRead;
    if (check.intact) return;
    const bool missing = copy.kind == CopyOnDisk::Kind::kMissing;
    AddForRecord(position,
                 missing ? Finding::Kind::kMissing
                         : (copy.kind == CopyOnDisk::Kind::kLink ? Finding::Kind::kLink : Finding::Kind::kChanged),
                 std::move(path), check.problem);
  }

  // The records whose folder the walk did not list, each by its own path.
  void CheckUnlistedRecords() {
    for (const auto& [key, folder] : folders_) {
      if (folder.listed) continue;
      for (const auto& [name, positions] : folder.byName) {
        for (std::size_t position : positions) {
          const std::u16string path = CopyPathAt(position);
          if (progress_) progress_(report_.bytesRead, totalBytes_, path);
          const CopyOnDisk copy = LookAtCopy(set_.dataPath, path);
          Record(position, path, copy, CheckCopy(path, copy, *(*levelRecords_)[position]));
        }
      }
    }
  }

  void WalkLevel(std::int16_t level) {
    const std::u16string root = set_.LevelFolder(level);
    if (files::IsSymbolicLink(root)) {
      Add(Finding::Kind::kLink, level, root, "the level folder is a symbolic link; it was not looked into");
      return;
    }
    std::vector<files::FindData> entries;
    DWORD error = 0;
    if (!ListFolder(root, &entries, &error)) {
      if (error != ERROR_PATH_NOT_FOUND) {
        Add(Finding::Kind::kUnusable, level, root, "the folder cannot be listed (error " + std::to_string(error) + ")");
      }
      return;
    }
    for (const files::FindData& entry : entries) {
      const std::u16string path = Join(root, entry.name);
      if (!LooksUsable(level, path, entry)) continue;
      if (entry.attributes & files::FILE_ATTRIBUTE_DIRECTORY) {
        ++report_.folders;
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

  bool IsLink(const std::u16string& path, const files::FindData& entry) const {
    return confined_ ? (entry.attributes & files::FILE_ATTRIBUTE_REPARSE_POINT) != 0 : files::IsSymbolicLink(path);
  }

  // False (and a finding) for an entry the walk must not go into or take as a copy.
  bool LooksUsable(std::int16_t level, const std::u16string& path, const files::FindData& entry) {
    if (!files::NamesOneEntry(entry.name)) {
      Add(Finding::Kind::kUnusable, level, path, "a name this computer cannot use as a copy's name");
      return false;
    }
    if (IsLink(path, entry)) {
      Add(Finding::Kind::kLink, level, path, "a symbolic link in the data folder; it was not followed");
      return false;
    }
    return true;
  }

  bool HasRecord(std::int16_t level, const std::u16string& drive, const std::u16string& folderPath,
                 const std::u16string& name) const {
    const auto folder = folders_.find(FolderKeyOf(level, drive, folderPath));
    return folder != folders_.end() && folder->second.byName.contains(text::FoldName(name));
  }

  void WalkFolder(std::int16_t level, const std::u16string& drive, const std::u16string& folderPath,
                  const std::u16string& path) {
    std::vector<files::FindData> entries;
    DWORD error = 0;
    if (!ListFolder(path, &entries, &error)) {
      Add(Finding::Kind::kUnusable, level, path, "the folder cannot be listed (error " + std::to_string(error) + ")");
      return;
    }
    CheckFolderRecords(level, drive, folderPath, entries);
    if (entries.empty() && !folderPath.empty()) {
      // An empty folder stands for an empty handset folder, and is recorded as one.
      const std::size_t cut = folderPath.rfind(u'\\');
      const std::u16string parent = cut == std::u16string::npos ? std::u16string() : folderPath.substr(0, cut);
      const std::u16string name = cut == std::u16string::npos ? folderPath : folderPath.substr(cut + 1);
      if (!HasRecord(level, drive, parent, name)) {
        Add(Finding::Kind::kUnrecorded, level, path, "an empty folder without a record");
      }
    }
    for (const files::FindData& entry : entries) {
      const std::u16string entryPath = Join(path, entry.name);
      if (!LooksUsable(level, entryPath, entry)) continue;
      if (entry.attributes & files::FILE_ATTRIBUTE_DIRECTORY) {
        ++report_.folders;
        WalkFolder(level, drive, Join(folderPath, entry.name), entryPath);
        continue;
      }
      ++report_.files;
      if (files::IsTemporaryName(entry.name)) {
        Add(Finding::Kind::kPartial, level, entryPath, "left by an interrupted transfer or copy");
      } else if (!HasRecord(level, drive, folderPath, entry.name)) {
        Add(Finding::Kind::kUnrecorded, level, entryPath, "a file without a record");
      }
    }
  }

  const BackupSet& set_;
  const VerifyProgress& progress_;
  bool confined_ = false;
  std::map<std::int16_t, std::vector<const CatalogueRecord*>> byLevel_;
  // The level being checked.
  const std::vector<const CatalogueRecord*>* levelRecords_ = nullptr;
  std::unordered_map<std::u16string, FolderRecords> folders_;
  std::vector<PendingCheck> pending_;
  std::vector<std::pair<std::size_t, Finding>> recordFindings_;
  std::vector<Finding> walkFindings_;
  std::uint64_t totalBytes_ = 0;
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
