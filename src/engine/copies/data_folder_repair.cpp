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
  // `records` is null for a level whose records are not looked at (only its temporaries go).
  // `emptyOnHandset` (folded PC paths), when given, are the only empty folders recorded: at the
  // Backup level an empty folder stands for an empty handset folder, and a folder the handset
  // holds files in is none.
  LevelWalk(EngineState& state, CatalogueRecords& catalogue, std::vector<catalogue::LevelRecord>* records,
            const std::unordered_set<std::u16string>* emptyOnHandset, DataFolderRepairCounts& counts)
      : state_(state), catalogue_(catalogue), repair_(state, catalogue), emptyOnHandset_(emptyOnHandset), counts_(counts) {
    if (emptyOnHandset != nullptr) {
      if (const PcPath root = MakeBackupPath(state, nullptr)) {
        backupRoot_ = root.path;
        if (!backupRoot_.empty() && backupRoot_.back() == u'\\') backupRoot_.pop_back();
      }
    }
    if (records == nullptr) return;
    recorded_.emplace(std::move(*records));
  }

  void Walk(const std::u16string& levelFolder) {
    WalkFolder(levelFolder, 0);
    if (!recorded_) return;
    for (std::size_t i = 0; i < recorded_->size(); ++i) {
      const catalogue::LevelRecord& record = recorded_->Record(i);
      if (!recorded_->Seen(i) && !BelowAnUnlistedFolder(text::FoldName(record.pcPath))) {
        Mended(repair_.DropRecord(record.pcPath, u"dropped: nothing is there"));
      }
    }
  }

 private:
  // The records of the level, found by their PC paths compared without regard to case. A level
  // of a large handset holds a million records: beside each one the index keeps a 64-bit digest
  // of its folded path (12 bytes), not the folded path itself; the path is folded again to tell
  // a record from another of the same digest.
  class Recorded {
   public:
    explicit Recorded(std::vector<catalogue::LevelRecord> records)
        : records_(std::move(records)), seen_(records_.size(), false) {
      index_.reserve(records_.size());
      for (std::size_t i = 0; i < records_.size(); ++i)
        index_.push_back(Digested::Of(Digest(text::FoldName(records_[i].pcPath)), i));
      std::sort(index_.begin(), index_.end());
      // Of two records whose paths fold alike, the first is the one found, and the second one
      // is neither found nor dropped: it counts as seen.
      for (std::size_t i = 0; i < index_.size(); ++i) {
        for (std::size_t j = i + 1; j < index_.size() && index_[j].Digest() == index_[i].Digest(); ++j) {
          if (!seen_[index_[j].position] && text::FoldName(records_[index_[j].position].pcPath) ==
                                                 text::FoldName(records_[index_[i].position].pcPath)) {
            seen_[index_[j].position] = true;
          }
        }
      }
    }
    std::size_t size() const { return records_.size(); }
    const catalogue::LevelRecord& Record(std::size_t i) const { return records_[i]; }
    bool Seen(std::size_t i) const { return seen_[i]; }

    // The record of the first of `folded`'s digest whose path folds to it, marked as seen.
    const catalogue::LevelRecord* Find(std::u16string_view folded) {
      const std::uint64_t digest = Digest(folded);
      auto it = std::lower_bound(index_.begin(), index_.end(), Digested::Of(digest, 0));
      for (; it != index_.end() && it->Digest() == digest; ++it) {
        if (text::FoldName(records_[it->position].pcPath) != folded) continue;
        seen_[it->position] = true;
        return &records_[it->position];
      }
      return nullptr;
    }

   private:
    struct Digested {
      std::uint32_t low;
      std::uint32_t high;
      std::uint32_t position;
      static Digested Of(std::uint64_t digest, std::size_t position) {
        return {static_cast<std::uint32_t>(digest), static_cast<std::uint32_t>(digest >> 32),
                static_cast<std::uint32_t>(position)};
      }
      std::uint64_t Digest() const { return (std::uint64_t{high} << 32) | low; }
      bool operator<(const Digested& other) const {
        return Digest() != other.Digest() ? Digest() < other.Digest() : position < other.position;
      }
    };
    static std::uint64_t Digest(std::u16string_view folded) {
      return std::hash<std::u16string_view>{}(folded) * 0x9E3779B97F4A7C15ull;
    }

    std::vector<catalogue::LevelRecord> records_;
    std::vector<bool> seen_;
    std::vector<Digested> index_;
  };

  // Only a repair the catalogue took is counted.
  void Mended(bool taken) {
    if (taken) ++counts_.recordsMended;
  }

  // The record of `path`, marked as naming something; null when there is none.
  const catalogue::LevelRecord* Find(const std::u16string& path) {
    if (!recorded_) return nullptr;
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
    const catalogue::LevelRecord* entry = Find(path);
    if (entry != nullptr && entry->fileType != kOpenFolderType) {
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
    const catalogue::LevelRecord* entry = Find(path);
    const bool folderRecord = entry != nullptr && entry->fileType == kOpenFolderType;
    if (entry != nullptr && !folderRecord) Mended(repair_.DropRecord(path, u"dropped: a folder is there"));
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
    std::vector<catalogue::LevelRecord> records;
    // A level above the ones kept is 'dabackup prune's to remove; only its temporaries go.
    const bool kept = *level <= state.NumArchiveLevels &&
                      catalogue.RecordsOfLevel(state.DeviceName, static_cast<std::int16_t>(*level), &records);
    RecordGroup group(catalogue);
    LevelWalk(state, catalogue, kept ? &records : nullptr, *level == 0 ? &emptyOnHandset : nullptr, counts)
        .Walk(JoinPath(data, item.name));
    group.Commit();
  }
  return counts;
}

}  // namespace dab::engine
