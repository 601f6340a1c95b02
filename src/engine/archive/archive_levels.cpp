#include "engine/archive/archive_levels.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/archive/level_paths.h"
#include "engine/archive/same_file.h"
#include "engine/core/engine_state.h"
#include "engine/core/located_path.h"
#include "engine/core/pc_paths.h"
#include "engine/core/trace_events.h"
#include "engine/copies/pc_helpers.h"
#include "engine/records/pending_changes.h"
#include "engine/records/record_repair.h"
#include "engine/records/recovery_journal.h"
#include "interfaces/pc_moves.h"
#include "platform/base/com_ptr.h"
#include "platform/base/crash_point.h"
#include "platform/base/text.h"
#include "platform/base/ui_hooks.h"
#include "platform/files/pc_files.h"

namespace dab::engine {
namespace {

void ReportNotArchived(std::u16string_view path) {
  std::u16string text = u"The file (";
  text += path;
  text += u") could not be archived";
  ui::MessageBox(text, u"Attention", ui::MB_OK | ui::MB_ICONEXCLAMATION);
}

// What one shift works on: the copies of one handset path at every level, named by the Backup
// copy's PC path (a level's copy has the level folder in place of "Backup").
struct Subject {
  std::u16string backupPath;
  std::u16string handsetPath;
  std::u16string fileType;
  DWORD attributes = 0;
  FileEntry* entry = nullptr;  // the ArchiveList entry that gets a problem, when there is one
  // The Backup copy is replaced by a new copy right after the shift, so it may be moved to level
  // 1 rather than copied. Otherwise it stays where it is (the removal stage deletes it, with its
  // record, or a failed stage leaves it in place) and level 1 gets a copy.
  bool backupReplacedNext = false;
};

// The entries of a PC folder by their exact names; nothing when it cannot be enumerated.
std::optional<std::map<std::u16string, DWORD>> ListFolder(std::u16string_view folder) {
  std::vector<files::FindData> found;
  DWORD rc = files::FindFiles(JoinPath(folder, u"*.*"), &found);
  if (rc == ERROR_FILE_NOT_FOUND) return std::map<std::u16string, DWORD>{};
  if (rc != 0) return std::nullopt;
  std::map<std::u16string, DWORD> names;
  for (files::FindData& item : found)
    if (files::NamesOneEntry(item.name) && IsUsableName(item.name)) names.emplace(std::move(item.name), item.attributes);
  return names;
}

// A pending shift's step as a pass to begin with (the levels may have become fewer since).
unsigned StepWithin(LONG step, unsigned top) { return step < 0 ? 0u : std::min(static_cast<unsigned>(step), top); }

bool Exists(std::u16string_view path) {
  DWORD attributes = 0;
  return files::GetFileAttributes(path, &attributes) == ERROR_SUCCESS;
}

class Archiver {
 public:
  Archiver(EngineState& state, CatalogueRecords& catalogue, Subject subject)
      : state_(state),
        catalogue_(catalogue),
        journal_(state.DeviceName),
        helpers_(state.DeviceLink.Get(), &catalogue, state.DeviceName),
        moves_(MovesOf(state.DeviceLink.Get())),
        subject_(std::move(subject)) {}

  // A shift of the levels above `lowest`; a shift above a level other than 0 (one that clears a
  // copy out of the way of another's folder) removes its source at `lowest` at the end.
  LONG Run(WORD lowest) {
    const unsigned top = state_.NumArchiveLevels;
    if (top <= lowest) return 0;
    // A shift of this copy that did not end (a failure, a refused update) is carried on.
    if (auto pending = PendingShift(lowest)) return Passes(*pending, StepWithin(pending->step, top));
    const PcPath source = LevelPath(lowest);
    if (!source || !Exists(source.path)) return 0;
    // Level 1 holds the Backup copy already: the shift was made. A file stays for the fetch to
    // replace; a folder tree goes, as at the end of its shift.
    if (lowest == 0 && AlreadyArchived(source.path)) return RemoveSource(0);
    PendingChange change;
    change.action = kPendingArchive;
    change.pcPath = subject_.backupPath;
    change.handsetPath = subject_.handsetPath;
    change.fileType = subject_.fileType;
    change.attributes = subject_.attributes;
    change.level = lowest;
    change.step = static_cast<LONG>(top);
    change.id = catalogue_.NotePendingChange(change);
    if (change.id == 0) return Refused(source.path);
    return Passes(change, top);
  }

  LONG Resume(const PendingChange& change) {
    const unsigned top = state_.NumArchiveLevels;
    const unsigned from = StepWithin(change.step, top);
    if (!SettleMovedPass(change.id, from)) return Refused(subject_.backupPath);
    return Passes(change, from);
  }

  // The records of a pass cut off after its rename follow the copy, and the pass counts as made.
  bool Settle(const PendingChange& change) {
    return SettleMovedPass(change.id, StepWithin(change.step, state_.NumArchiveLevels));
  }

 private:
  // Passes from `from` down to the one filling level lowest + 1, then the source's removal.
  LONG Passes(const PendingChange& change, unsigned from) {
    const unsigned lowest = change.level < 0 ? 0u : static_cast<unsigned>(change.level);
    for (unsigned level = from; level > lowest; --level) {
      if (LONG c = Pass(change.id, level, state_.NumArchiveLevels); c != 0) return c;
    }
    if (LONG c = RemoveSource(lowest); c != 0) return c;
    catalogue_.ClearPendingChange(change.id);
    return 0;
  }

  std::optional<PendingChange> PendingShift(WORD lowest) {
    auto changes = catalogue_.PendingChanges();
    if (!changes) return std::nullopt;
    for (const PendingChange& change : *changes) {
      if (change.action == kPendingArchive && change.level == lowest &&
          text::NameIEquals(change.pcPath, subject_.backupPath)) {
        return change;
      }
    }
    return std::nullopt;
  }

  // The Backup copy is a file that level 1 already holds: the shift was made, and the fetch that
  // should have followed it did not happen. (Two versions of a file are never the same file:
  // the scan fetches only a file whose size or time differs from its copy's.)
  //
  // For a folder: the Backup copies of its files that level 1 holds already were shifted by a
  // run that stopped before it removed them. Shifted again with the folder, they would stand at
  // two levels and the oldest version of each would go, so they go from Backup first; the tree
  // counts as archived when level 1 held all of it.
  bool AlreadyArchived(const std::u16string& backup) {
    DWORD attributes = 0;
    if (files::GetFileAttributes(backup, &attributes) != 0) return false;
    const PcPath first = LevelPath(1);
    if (!first) return false;
    return (attributes & kAttributeFolder) != 0 ? DropShiftedCopies(backup, first.path) : SameFile(backup, first.path);
  }

  // Below `folder` (at Backup), every file that `copy` (its folder at level 1) holds as the same
  // file in the same place is deleted with its record. True when `copy` held the whole tree:
  // every entry there, of the same kind, every file the same.
  bool DropShiftedCopies(const std::u16string& folder, const std::u16string& copy) {
    DWORD attributes = 0;
    if (files::GetFileAttributes(copy, &attributes) != 0 || (attributes & kAttributeFolder) == 0) return false;
    auto names = ListFolder(folder);
    auto copied = ListFolder(copy);
    if (!names || !copied) return false;
    bool whole = true;
    for (const auto& [name, bits] : *names) {
      auto match = copied->find(name);
      if (match == copied->end() || ((bits ^ match->second) & kAttributeFolder) != 0) {
        whole = false;
        continue;
      }
      const std::u16string from = JoinPath(folder, name);
      const std::u16string to = JoinPath(copy, name);
      if (bits & kAttributeFolder) {
        whole = DropShiftedCopies(from, to) && whole;
      } else if (SameFile(from, to)) {
        helpers_.ClearReadOnly(LocationPc, from);
        helpers_.DeleteCopy(from);
      } else {
        whole = false;
      }
    }
    return whole;
  }

  PcPath LevelPath(unsigned level) const { return LevelPathOf(state_, subject_.backupPath, level); }

  void SetProblem(WORD kind, LONG code, std::u16string_view path) {
    if (subject_.entry == nullptr) return;
    subject_.entry->problemKind = kind;
    subject_.entry->problemCode = static_cast<DWORD>(code);
    subject_.entry->problemPath = path;
  }

  LONG Refused(std::u16string_view path) {
    SetProblem((subject_.attributes & kAttributeFolder) ? kProblemArchiveFolder : kProblemArchiveFile,
               ERROR_DATABASE_FAILURE, path);
    state_.CancelFlag = 1;
    return static_cast<LONG>(ERROR_DATABASE_FAILURE);
  }

  // One pass: the copy at level - 1 goes to `level`, and its record with it.
  LONG Pass(LONG change, unsigned level, unsigned top) {
    const PcPath srcPath = LevelPath(level - 1);
    const PcPath dstPath = LevelPath(level);
    if (!srcPath || !dstPath) {
      const LONG error = static_cast<LONG>(srcPath ? dstPath.error : srcPath.error);
      SetProblem((subject_.attributes & kAttributeFolder) ? kProblemArchiveFolder : kProblemArchiveFile, error,
                 srcPath.path);
      return error;
    }
    const std::u16string& src = srcPath.path;
    const std::u16string& dst = dstPath.path;
    if (src.starts_with(u"\\\\")) return 0;  // nothing is archived on a network path

    TraceEvent(kTraceDetail, 6039, src);
    TraceEvent(kTraceDetail, 6039, dst);
    const std::optional<DWORD> srcAttributes = helpers_.Attributes(LocationPc, src);
    const std::optional<DWORD> dstAttributes = helpers_.Attributes(LocationPc, dst);
    // A symbolic link is never a copy: as a source it is not copied (nor followed), as a target
    // it goes as a link, to make room for the copy.
    if (!srcAttributes || (*srcAttributes & kAttributeLink)) return Advance(change, level);  // nothing to shift up
    const bool srcIsFolder = (*srcAttributes & kAttributeFolder) != 0;
    const WORD problemKind = srcIsFolder ? kProblemArchiveFolder : kProblemArchiveFile;

    if (dstAttributes && (*dstAttributes & kAttributeLink)) {
      helpers_.DeleteFile(LocationPc, dst);
    } else if (dstAttributes) {
      ClearTarget(dst, (*dstAttributes & kAttributeFolder) != 0, srcIsFolder, level == top);
    }

    std::u16string blocking;
    LONG c = helpers_.EnsureFolders(LocationPc, dst, true, &blocking);
    if (c == static_cast<LONG>(ERROR_INVALID_NAME) && !blocking.empty()) {
      ClearBlockingCopy(blocking, level, top);
      c = helpers_.EnsureFolders(LocationPc, dst, true, &blocking);
    }
    if (c != 0) {
      SetProblem(problemKind, c, blocking.empty() ? src : blocking);
      return c;
    }
    if (moves_ && (level > 1 || subject_.backupReplacedNext)) {
      const LONG moved = srcIsFolder ? MoveFolder(change, level, src, dst) : MoveFile(change, level, src, dst);
      if (moved != static_cast<LONG>(files::ERROR_NOT_SAME_DEVICE)) return moved;
    }
    return srcIsFolder ? CopyFolder(change, level, src, dst) : CopyFile(change, level, src, dst);
  }

  // A pass that a kill cut off between its move and the commit of its records: the copy is at
  // `level`, its records still name level - 1. They follow the copy. (A target with records of
  // its own was not made by a move: then nothing is settled here, and the pass runs as usual.)
  bool SettleMovedPass(LONG change, unsigned level) {
    if (level == 0 || !moves_) return true;
    const PcPath srcPath = LevelPath(level - 1);
    const PcPath dstPath = LevelPath(level);
    if (!srcPath || !dstPath || Exists(srcPath.path) || !Exists(dstPath.path)) return true;
    std::vector<std::u16string> left, there;
    if (!catalogue_.RecordsAtOrBelow(state_.DeviceName, srcPath.path, &left) ||
        !catalogue_.RecordsAtOrBelow(state_.DeviceName, dstPath.path, &there)) {
      return false;
    }
    if (left.empty() || !there.empty()) return true;
    RecordGroup group(catalogue_);
    const bool moved = MoveRecordsOf(left, srcPath.path, dstPath.path) &&
                       catalogue_.SetPendingStep(change, static_cast<LONG>(level) - 1);
    return group.Commit() && moved;
  }

  LONG Move(const std::u16string& from, const std::u16string& to) {
    auto source = MakeLocatedPath(LocationPc, from);
    auto target = MakeLocatedPath(LocationPc, to);
    if (!source || !target) return static_cast<LONG>(ERROR_FILENAME_EXCED_RANGE);
    return moves_->MovePcEntry(&*source, &*target);
  }

  // The records `paths` (at or below `from`) are given the same places below `to`.
  bool MoveRecordsOf(const std::vector<std::u16string>& paths, std::u16string_view from, std::u16string_view to) {
    for (const std::u16string& path : paths) {
      const std::u16string moved = std::u16string(to) + path.substr(from.size());
      if (!catalogue_.MoveFileRecord(state_.DeviceName, path, moved)) return false;
    }
    return true;
  }

  // The copy at level - 1 is renamed to `level`; its record follows it in the group that notes
  // the pass as made. The record is made to tell the copy first where it does not.
  LONG MoveFile(LONG change, unsigned level, const std::u16string& src, const std::u16string& dst) {
    TraceEvent(kTraceDetail, 6043, src.c_str(), dst.c_str());
    const RecordState state = catalogue_.FileRecordState(state_.DeviceName, src, nullptr);
    if (state == RecordState::kRefused) return Refused(src);
    if (state != RecordState::kMatchesCopy && !RecordRepair(state_, catalogue_).RecordFromCopy(src)) return Refused(src);
    helpers_.ClearReadOnly(LocationPc, dst);  // a read-only copy below the top is replaced as well
    const LONG c = Move(src, dst);
    if (c == static_cast<LONG>(files::ERROR_NOT_SAME_DEVICE)) return c;
    if (c != 0) {
      SetProblem(kProblemArchiveFile, c, src);
      return c;
    }
    crash::Point("archive.copied");
    RecordGroup group(catalogue_);
    bool recorded = catalogue_.MoveFileRecord(state_.DeviceName, src, dst);
    if (recorded) catalogue_.SetPendingStep(change, static_cast<LONG>(level) - 1);
    recorded = group.Commit() && recorded;
    if (!recorded) {
      MoveBack(dst, src);
      return Refused(src);
    }
    // The folder the copy left may be empty now; the pass below makes it again where it needs it.
    RemoveEmptiedFolders(state_, catalogue_, src, level - 1);
    RecordRepair(state_, catalogue_).ForgetEmptyFolderRecord(ParentOf(dst));
    return 0;
  }

  // A folder tree renamed one level up, with the records of everything in it.
  LONG MoveFolder(LONG change, unsigned level, const std::u16string& src, const std::u16string& dst) {
    TraceEvent(kTraceDetail, 6042, src.c_str(), std::u16string(ParentOf(dst)).c_str());
    std::vector<std::u16string> records;
    if (!catalogue_.RecordsAtOrBelow(state_.DeviceName, src, &records)) return Refused(src);
    const LONG c = Move(src, dst);
    if (c == static_cast<LONG>(files::ERROR_NOT_SAME_DEVICE)) return c;
    if (c != 0) {
      SetProblem(kProblemArchiveFolder, c, src);
      return c;
    }
    crash::Point("archive.folder-copied");
    RecordGroup group(catalogue_);
    bool recorded = MoveRecordsOf(records, src, dst);
    if (recorded) catalogue_.SetPendingStep(change, static_cast<LONG>(level) - 1);
    recorded = group.Commit() && recorded;
    if (recorded) return 0;
    MoveBack(dst, src);
    return Refused(src);
  }

  // The catalogue refused the records of a move: the copy goes back where its records are. Only
  // a copy that cannot go back is left to the journal (its record is moved when it is replayed).
  void MoveBack(const std::u16string& movedTo, const std::u16string& from) {
    if (Move(movedTo, from) == 0) return;
    journal_.AppendRecoveryEntry({kRecoveryMoveRecord, movedTo, from, {}, {}});
  }

  LONG CopyFile(LONG change, unsigned level, const std::u16string& src, const std::u16string& dst) {
    TraceEvent(kTraceDetail, 6043, src.c_str(), dst.c_str());
    helpers_.ClearReadOnly(LocationPc, dst);  // a read-only copy below the top is replaced as well
    auto from = MakeLocatedPath(LocationPc, src);
    auto to = MakeLocatedPath(LocationPc, dst);
    LONG c = from && to ? helpers_.Link()->CopyFile(&*from, &*to, 1) : static_cast<LONG>(ERROR_FILENAME_EXCED_RANGE);
    // The level's copy is durable before its record says it is there.
    if (c == 0) c = static_cast<LONG>(files::FlushFile(dst));
    if (c != 0) {
      SetProblem(kProblemArchiveFile, c, src);
      return c;
    }
    crash::Point("archive.copied");
    RecordGroup group(catalogue_);
    bool recorded = CopyRecord(src, dst);
    if (recorded) catalogue_.SetPendingStep(change, static_cast<LONG>(level) - 1);
    recorded = group.Commit() && recorded;
    if (recorded) {
      RecordRepair(state_, catalogue_).ForgetEmptyFolderRecord(ParentOf(dst));
      return 0;
    }
    UndoCopy(dst);
    return Refused(src);
  }

  LONG CopyFolder(LONG change, unsigned level, const std::u16string& src, const std::u16string& dst) {
    const std::u16string parent(ParentOf(dst));
    TraceEvent(kTraceDetail, 6042, src.c_str(), parent.c_str());
    auto from = MakeLocatedPath(LocationPc, src);
    auto into = MakeLocatedPath(LocationPc, parent);
    const LONG c = from && into ? helpers_.Link()->CopyDirectory(&*from, &*into, 1)
                                : static_cast<LONG>(ERROR_FILENAME_EXCED_RANGE);
    if (c != 0) {
      SetProblem(kProblemArchiveFolder, c, src);
      // What was copied goes again: this level keeps nothing half made.
      if (Exists(dst)) helpers_.DeleteTree(LocationPc, dst, true);
      return c;
    }
    crash::Point("archive.folder-copied");
    RecordGroup group(catalogue_);
    bool recorded = CopyRecordsOfTree(src, dst);
    if (recorded) catalogue_.SetPendingStep(change, static_cast<LONG>(level) - 1);
    recorded = group.Commit() && recorded;
    if (recorded) return 0;
    helpers_.DeleteTree(LocationPc, dst, true);
    return Refused(src);
  }

  // A level with nothing to shift up: the pass is done.
  LONG Advance(LONG change, unsigned level) {
    catalogue_.SetPendingStep(change, static_cast<LONG>(level) - 1);
    return 0;
  }

  // The record of the copy at `dst` becomes that of `src`, which it copies; a copy at `src`
  // that has no record, or one that does not tell it, is recorded from the file first.
  bool CopyRecord(const std::u16string& src, const std::u16string& dst) {
    const RecordState state = catalogue_.FileRecordState(state_.DeviceName, src, nullptr);
    if (state == RecordState::kRefused) return false;
    if (state != RecordState::kMatchesCopy && !RecordRepair(state_, catalogue_).RecordFromCopy(src)) return false;
    return catalogue_.CopyFileRecord(state_.DeviceName, src, dst);
  }

  // After a folder tree was copied one level up: every file in it that the copy reproduced, at
  // any depth, and every folder that has a record, is recorded at the copy's level.
  bool CopyRecordsOfTree(const std::u16string& source, const std::u16string& target) {
    if (catalogue_.FileRecordState(state_.DeviceName, source, nullptr) != RecordState::kNone &&
        !catalogue_.CopyFileRecord(state_.DeviceName, source, target)) {
      return false;
    }
    auto sourceNames = ListFolder(source);
    auto targetNames = ListFolder(target);
    if (!sourceNames || !targetNames) return true;
    for (const auto& [name, attributes] : *sourceNames) {
      auto match = targetNames->find(name);
      if (match == targetNames->end()) continue;
      const std::u16string from = JoinPath(source, name);
      const std::u16string to = JoinPath(target, name);
      const bool isFolder = (attributes & kAttributeFolder) != 0;
      if (isFolder != ((match->second & kAttributeFolder) != 0)) continue;
      if (isFolder) {
        if (!CopyRecordsOfTree(from, to)) return false;
      } else if (SameFile(from, to) && !CopyRecord(from, to)) {
        return false;
      }
    }
    return true;
  }

  // The catalogue refused to record the new copy. The copy goes again; the shift stays pending,
  // and the next run makes this pass again. Only a copy that cannot be deleted is recorded,
  // through the journal.
  void UndoCopy(const std::u16string& dst) {
    if (helpers_.DeleteFile(LocationPc, dst) == 0) return;
    journal_.AppendRecoveryEntry({kRecoveryAddRecord, dst, {}, subject_.handsetPath, subject_.fileType});
  }

  // The target of a pass is cleared away first where the copy cannot simply replace it: a
  // folder, a file where a folder comes, and the top level's copy, which is discarded with its
  // record. A file below the top is replaced by the copy, and its record by the new one.
  void ClearTarget(const std::u16string& dst, bool isFolder, bool srcIsFolder, bool atTop) {
    helpers_.ClearReadOnly(LocationPc, dst);
    if (isFolder) {
      helpers_.DeleteTree(LocationPc, dst, true);
    } else if (atTop) {
      bool refused = false;
      helpers_.DeleteCopy(dst, &refused);  // a refused removal is journalled
      if (refused) ReportNotArchived(dst);
    } else if (srcIsFolder) {
      helpers_.DeleteCopy(dst);
    }
  }

  // A file at `level` stands where a folder of the target must go: it is the copy of an earlier
  // file of that name. At the top it is discarded; below, its own copies are shifted up out of
  // the way first, and it goes once level + 1 holds it.
  void ClearBlockingCopy(const std::u16string& blocking, unsigned level, unsigned top) {
    if (level == top) {
      bool refused = false;
      helpers_.DeleteCopy(blocking, &refused);
      return;
    }
    const PcPath root = MakeBackupPath(state_, nullptr);
    const PcPath archive = MakeArchivePath(state_, nullptr, level);
    if (!root || !archive || blocking.size() <= archive.path.size() + 1 ||
        !text::NameIEquals(std::u16string_view(blocking).substr(0, archive.path.size()), archive.path)) {
      return;
    }
    Subject other;
    other.backupPath = root.path + blocking.substr(archive.path.size() + 1);
    if (other.backupPath.size() > kMaxPathLength) return;
    Archiver(state_, catalogue_, std::move(other)).Run(static_cast<WORD>(level));
  }

  // The end of a shift: a folder at the lowest level has been copied up whole and goes with its
  // records; a Backup file stays (the copy stage overwrites it, or the removal stage deletes
  // it), and a file at a higher level, shifted out of another's way, goes.
  LONG RemoveSource(unsigned lowest) {
    // A source above the Backup copy went up by a rename: what stands at its path now is another
    // copy's (one made there since), never this one's.
    if (lowest > 0 && moves_) return 0;
    const PcPath source = LevelPath(lowest);
    if (!source) return 0;
    DWORD attributes = 0;
    if (files::GetFileAttributes(source.path, &attributes) != ERROR_SUCCESS) return 0;
    const PcPath above = LevelPath(lowest + 1);
    if (!above || !Exists(above.path)) return 0;  // nothing was copied up: nothing may go
    if (attributes & kAttributeFolder) {
      helpers_.ClearReadOnly(LocationPc, source.path);
      helpers_.DeleteTree(LocationPc, source.path, true);
      // What could not be deleted stays, and so does the shift, for the next run to finish.
      return Exists(source.path) ? static_cast<LONG>(ERROR_DIR_NOT_EMPTY) : 0;
    }
    if (lowest == 0) return 0;
    return helpers_.DeleteCopy(source.path);
  }

  EngineState& state_;
  CatalogueRecords& catalogue_;
  RecoveryJournal journal_;
  PcHelpers helpers_;
  ComPtr<IPcMoves> moves_;  // null: the link only copies
  Subject subject_;
};

}  // namespace

namespace {

// The shift of ArchiveList entry `index` above `lowest`.
LONG ShiftEntry(EngineState& state, CatalogueRecords& catalogue, std::size_t index, WORD lowest,
                bool backupReplacedNext) {
  if (index >= state.ArchiveList.size()) return 0;
  FileEntry& entry = state.ArchiveList[index];
  TraceEvent(kTraceDetail, 6038, entry.path);
  PcPath backup = MakeBackupPath(state, entry.path.c_str());
  if (!backup) {
    entry.problemKind = entry.IsFolder() ? kProblemArchiveFolder : kProblemArchiveFile;
    entry.problemCode = backup.error;
    entry.problemPath = entry.path;
    return static_cast<LONG>(backup.error);
  }
  Subject subject{backup.path, entry.path, entry.fileType, entry.attributes, &entry, backupReplacedNext};
  return Archiver(state, catalogue, std::move(subject)).Run(lowest);
}

}  // namespace

LONG ArchiveEntry(EngineState& state, CatalogueRecords& catalogue, std::size_t index, WORD lowest, bool /*tail*/) {
  return ShiftEntry(state, catalogue, index, lowest, false);
}

LONG ArchiveBeforeReplacing(EngineState& state, CatalogueRecords& catalogue, std::size_t index) {
  return ShiftEntry(state, catalogue, index, 0, true);
}

bool SettleArchive(EngineState& state, CatalogueRecords& catalogue, const PendingChange& change) {
  Subject subject{change.pcPath, change.handsetPath, change.fileType, change.attributes, nullptr};
  return Archiver(state, catalogue, std::move(subject)).Settle(change);
}

LONG ResumeArchive(EngineState& state, CatalogueRecords& catalogue, const PendingChange& change) {
  Subject subject{change.pcPath, change.handsetPath, change.fileType, change.attributes, nullptr};
  return Archiver(state, catalogue, std::move(subject)).Resume(change);
}

}  // namespace dab::engine
