#include "engine/copies/data_folder_repair.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/core/engine_state.h"
#include "engine/core/pc_paths.h"
#include "engine/core/trace_events.h"
#include "engine/copies/empty_folders_left.h"
#include "engine/copies/pc_helpers.h"
#include "engine/records/record_repair.h"
#include "platform/base/text.h"
#include "platform/files/pc_files.h"

namespace dab::engine {
namespace {

constexpr std::u16string_view kArchivePrefix = u"Archive";

// The level of a level folder's name: "Backup" 0, "Archive<n>" n; nothing for any other name.
std::optional<unsigned> LevelOfFolder(std::u16string_view name) {
  if (text::NameIEquals(name, u"Backup")) return 0u;
  if (name.size() <= kArchivePrefix.size() || name.size() > kArchivePrefix.size() + 5 ||
      !text::NameIEquals(name.substr(0, kArchivePrefix.size()), kArchivePrefix) || name[kArchivePrefix.size()] == u'0') {
    return std::nullopt;
  }
  unsigned level = 0;
  for (char16_t c : name.substr(kArchivePrefix.size())) {
    if (c < u'0' || c > u'9') return std::nullopt;
    level = level * 10 + static_cast<unsigned>(c - u'0');
  }
  return level;
}

void LeaveForAPerson(const std::u16string& path, const char16_t* why) {
  TraceEvent(kTraceStep, kTraceRepair, path.c_str(), why);
}

bool IsLink(const files::FindData& item) { return (item.attributes & files::FILE_ATTRIBUTE_REPARSE_POINT) != 0; }
bool IsFolder(const files::FindData& item) {
  return !IsLink(item) && (item.attributes & files::FILE_ATTRIBUTE_DIRECTORY) != 0;
}

class LevelWalk {
 public:
  // `records` is false for a level whose records are not looked at (only its temporaries go).
  // `emptyOnHandset` (folded PC paths), when given, are the only empty folders recorded: at the
  // Backup level an empty folder stands for an empty handset folder, and a folder the handset
  // holds files in is none.
  LevelWalk(EngineState& state, CatalogueRecords& catalogue, bool records, std::int16_t level,
            const std::unordered_set<std::u16string>* emptyOnHandset, DataFolderRepairCounts& counts)
      : state_(state), catalogue_(catalogue), repair_(state, catalogue), emptyOnHandset_(emptyOnHandset), counts_(counts) {
    if (emptyOnHandset != nullptr) {
      if (const PcPath root = MakeBackupPath(state, nullptr)) {
        backupRoot_ = root.path;
        if (!backupRoot_.empty() && backupRoot_.back() == u'\\') backupRoot_.pop_back();
      }
    }
    if (!records) return;
    Recorded recorded;
    if (recorded.Read(catalogue, state.DeviceName, level)) {
      recorded_.emplace(std::move(recorded));
      level_ = level;
    }
  }

  void Walk(const std::u16string& levelFolder) {
    WalkFolder(levelFolder, 0);
    if (!recorded_) return;
    // The records nothing was found for, gathered in one more reading of the level (the
    // catalogue is not changed while it is read), then dropped. A level that cannot be read
    // again keeps them.
    std::vector<std::u16string> gone;
    if (!recorded_->Unseen(catalogue_, state_.DeviceName, level_, &gone)) return;
    for (const std::u16string& pcPath : gone) {
      if (!BelowAnUnlistedFolder(text::FoldName(pcPath))) Mended(repair_.DropRecord(pcPath, u"dropped: nothing is there"));
    }
  }

 private:
  // The records of a level, found by their PC paths compared without regard to case. A level of
  // a large handset holds a million records, so each is kept as a 64-bit digest of its folded
  // path beside the facts the walk compares (24 bytes), not as its path. Records whose digests
  // are alike (those whose paths fold alike, and, as good as never, two paths of one digest) are
  // kept whole, by their folded paths, as every record once was: of two whose paths fold alike
  // the first is the one found, and the second is neither found nor dropped.
  class Recorded {
   public:
    // Reads the level twice: once for the digests, once for the records. False when refused.
    bool Read(CatalogueRecords& catalogue, std::u16string_view device, std::int16_t level) {
      std::vector<std::uint64_t> digests;
      if (!catalogue.VisitRecordsOfLevel(device, level, [&](catalogue::LevelRecord&& record) {
            digests.push_back(DigestOf(text::FoldName(record.pcPath)));
          })) {
        return false;
      }
      std::sort(digests.begin(), digests.end());
      for (std::size_t i = 1; i < digests.size(); ++i) {
        if (digests[i] == digests[i - 1] && (shared_.empty() || shared_.back() != digests[i])) shared_.push_back(digests[i]);
      }
      // Room for every record at once: grown by doubling, a million records would be held
      // twice while they move, and the room left over kept.
      compact_.reserve(digests.size());
      std::vector<std::uint64_t>().swap(digests);
      if (!catalogue.VisitRecordsOfLevel(device, level, [&](catalogue::LevelRecord&& record) {
            std::u16string folded = text::FoldName(record.pcPath);
            const std::uint64_t digest = DigestOf(folded);
            if (IsShared(digest)) {
              whole_.emplace(std::move(folded), Whole{std::move(record), false});
            } else {
              compact_.push_back(Compact::Of(digest, record));
            }
          })) {
        return false;
      }
      std::sort(compact_.begin(), compact_.end(),
                [](const Compact& a, const Compact& b) { return a.Digest() < b.Digest(); });
      return true;
    }

    // The record of a folded path, marked as seen: its type (as a folder record or not), size
    // and date; nothing when there is none.
    std::optional<catalogue::LevelRecord> Find(std::u16string_view folded) {
      const std::uint64_t digest = DigestOf(folded);
      if (IsShared(digest)) {
        const auto found = whole_.find(std::u16string(folded));
        if (found == whole_.end()) return std::nullopt;
        found->second.seen = true;
        return found->second.record;
      }
      Compact* found = FindCompact(digest);
      if (!found) return std::nullopt;
      found->seen = true;
      catalogue::LevelRecord facts;
      if (found->folderRecord) facts.fileType = std::u16string(kOpenFolderType);
      facts.fileSize = found->fileSize;
      facts.fileDate = found->fileDate;
      return facts;
    }

    // The PC paths of the records not seen, from one more reading of the level.
    bool Unseen(CatalogueRecords& catalogue, std::u16string_view device, std::int16_t level,
                std::vector<std::u16string>* gone) {
      if (!catalogue.VisitRecordsOfLevel(device, level, [&](catalogue::LevelRecord&& record) {
            const std::uint64_t digest = DigestOf(text::FoldName(record.pcPath));
            if (IsShared(digest)) return;
            const Compact* found = FindCompact(digest);
            if (found && !found->seen) gone->push_back(std::move(record.pcPath));
          })) {
        return false;
      }
      for (auto& [folded, whole] : whole_) {
        if (!whole.seen) gone->push_back(whole.record.pcPath);
      }
      return true;
    }

   private:
    struct Compact {
      double fileDate;
      std::uint32_t low;
      std::uint32_t high;
      LONG fileSize;
      bool folderRecord;
      bool seen;
      static Compact Of(std::uint64_t digest, const catalogue::LevelRecord& record) {
        return {record.fileDate, static_cast<std::uint32_t>(digest), static_cast<std::uint32_t>(digest >> 32),
                record.fileSize, record.fileType == kOpenFolderType, false};
      }
      std::uint64_t Digest() const { return (std::uint64_t{high} << 32) | low; }
    };
    struct Whole {
      catalogue::LevelRecord record;
      bool seen = false;
    };

    static std::uint64_t DigestOf(std::u16string_view folded) { return text::Digest64(folded); }
    bool IsShared(std::uint64_t digest) const { return std::binary_search(shared_.begin(), shared_.end(), digest); }
    Compact* FindCompact(std::uint64_t digest) {
      auto it = std::lower_bound(compact_.begin(), compact_.end(), digest,
                                 [](const Compact& entry, std::uint64_t value) { return entry.Digest() < value; });
      return it != compact_.end() && it->Digest() == digest ? &*it : nullptr;
    }

    std::vector<Compact> compact_;  // by digest
    std::vector<std::uint64_t> shared_;  // the digests of more than one record, sorted
    std::unordered_map<std::u16string, Whole> whole_;  // the records of those, by folded path
  };

  // Only a repair the catalogue took is counted.
  void Mended(bool taken) {
    if (taken) ++counts_.recordsMended;
  }

  // The record of `path`, marked as naming something; nothing when there is none.
  std::optional<catalogue::LevelRecord> Find(const std::u16string& path) {
    if (!recorded_) return std::nullopt;
    return recorded_->Find(text::FoldName(path));
  }

  // A folder that could not be listed keeps the records below it: what it holds is not known.
  bool BelowAnUnlistedFolder(const std::u16string& foldedPath) const {
    for (const std::u16string& folder : unlisted_) {
      if (foldedPath.size() > folder.size() && foldedPath.starts_with(folder) && foldedPath[folder.size()] == u'\\') {
        return true;
      }
    }
    return false;
  }

  // `depth` 0 is the level folder itself, 1 a drive folder. The number of entries left in
  // `folder` (a temporary deleted is not one).
  std::size_t WalkFolder(const std::u16string& folder, unsigned depth) {
    std::vector<files::FindData> found;
    const DWORD rc = files::FindFiles(JoinPath(folder, u"*.*"), &found);
    if (rc == ERROR_FILE_NOT_FOUND) return 0;
    if (rc != ERROR_SUCCESS) {
      unlisted_.push_back(text::FoldName(folder));
      LeaveForAPerson(folder, u"left: the folder cannot be listed");
      return 1;
    }
    std::size_t left = found.size();
    for (const files::FindData& item : found) {
      if (!files::NamesOneEntry(item.name)) continue;  // it would name something outside the folder
      const std::u16string path = JoinPath(folder, item.name);
      if (IsLink(item)) {
        Find(path);
        LeaveForAPerson(path, u"left: a symbolic link, which the data folder never holds");
      } else if (IsFolder(item)) {
        const std::size_t entries = WalkFolder(path, depth + 1);
        if (depth >= 1) Folder(path, entries == 0);
      } else if (files::IsTemporaryName(item.name)) {
        if (RemoveTemporary(path, item)) --left;
      } else if (depth == 0) {
        // Beside the drive folders: the catalogue's own files in Backup, or no copy at all.
        continue;
      } else if (!IsUsableName(item.name)) {
        Find(path);
        LeaveForAPerson(path, u"left: a name no handset file can have");
      } else {
        File(path, item);
      }
    }
    return left;
  }

  bool RemoveTemporary(const std::u16string& path, const files::FindData& item) {
    files::SetFileAttributes(path, item.attributes & ~files::FILE_ATTRIBUTE_READONLY);
    if (files::DeleteFile(path) != ERROR_SUCCESS) return false;
    TraceEvent(kTraceDetail, 6040, path);
    ++counts_.temporariesRemoved;
    return true;
  }

  void File(const std::u16string& path, const files::FindData& item) {
    if (!recorded_) return;
    const std::optional<catalogue::LevelRecord> entry = Find(path);
    if (entry && entry->fileType != kOpenFolderType) {
      if (catalogue::RecordTellsCopy(*entry, item.size, item.lastWriteTime)) return;
      // The version the record tells (its date) with another size: the copy lost bytes, which is
      // no newer version to record (damaged copies in Backup went before the stages).
      if (catalogue::RecordDatesCopy(*entry, item.lastWriteTime)) {
        LeaveForAPerson(path, u"left: its size is not the one its record tells (the copy was damaged)");
        return;
      }
    }
    Mended(repair_.RecordFromCopy(path));
  }

  void Folder(const std::u16string& path, bool empty) {
    if (!recorded_) return;
    const std::optional<catalogue::LevelRecord> entry = Find(path);
    const bool folderRecord = entry && entry->fileType == kOpenFolderType;
    if (entry && !folderRecord) Mended(repair_.DropRecord(path, u"dropped: a folder is there"));
    if (empty && !folderRecord && (emptyOnHandset_ == nullptr || emptyOnHandset_->contains(text::FoldName(path)))) {
      Mended(repair_.RecordEmptyFolder(path));
    } else if (empty && !folderRecord && !backupRoot_.empty()) {
      // An empty Backup folder whose handset folder holds files (ones not fetched: refused, or
      // a stopped run's) or is gone: only a fetch made it; it goes again.
      RemoveFoldersLeftEmpty(state_, catalogue_, path, backupRoot_);
    }
  }

  EngineState& state_;
  CatalogueRecords& catalogue_;
  RecordRepair repair_;
  std::u16string backupRoot_;  // at the Backup level: the Backup folder, without its backslash
  const std::unordered_set<std::u16string>* emptyOnHandset_;
  DataFolderRepairCounts& counts_;
  std::optional<Recorded> recorded_;
  std::int16_t level_ = 0;
  std::vector<std::u16string> unlisted_;  // folded
};

}  // namespace

DataFolderRepairCounts RepairDataFolder(EngineState& state, CatalogueRecords& catalogue) {
  DataFolderRepairCounts counts;
  const PcPath backup = MakeBackupPath(state, nullptr);
  if (!backup) return counts;
  const std::u16string data(ParentOf(std::u16string_view(backup.path).substr(0, backup.path.size() - 1)));
  std::vector<files::FindData> found;
  if (files::FindFiles(JoinPath(data, u"*.*"), &found) != ERROR_SUCCESS) return counts;
  std::unordered_set<std::u16string> emptyOnHandset;
  for (const FileEntry& folder : state.HandsetEmptyFolders) {
    if (const PcPath pc = MakeBackupPath(state, folder.path.c_str())) emptyOnHandset.insert(text::FoldName(pc.path));
  }
  for (const files::FindData& item : found) {
    if (!IsFolder(item)) continue;
    const std::optional<unsigned> level = LevelOfFolder(item.name);
    if (!level) continue;
    // A level above the ones kept is 'dabackup prune's to remove; only its temporaries go.
    const bool kept = *level <= state.NumArchiveLevels;
    RecordGroup group(catalogue);
    LevelWalk(state, catalogue, kept, static_cast<std::int16_t>(*level), *level == 0 ? &emptyOnHandset : nullptr, counts)
        .Walk(JoinPath(data, item.name));
    group.Commit();
  }
  return counts;
}

}  // namespace dab::engine
