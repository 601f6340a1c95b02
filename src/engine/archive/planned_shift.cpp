#include "engine/archive/planned_shift.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/archive/level_paths.h"
#include "engine/core/engine_state.h"
#include "engine/core/located_path.h"
#include "engine/core/trace_events.h"
#include "engine/copies/pc_helpers.h"
#include "engine/records/pending_changes.h"
#include "engine/records/record_repair.h"
#include "platform/base/crash_point.h"
#include "platform/files/pc_files.h"
#include "platform/time/filetime.h"

namespace dab::engine {
namespace {

constexpr unsigned kMostLevels = 30;

using LevelSet = std::uint32_t;  // bit k: level k holds a copy

bool Holds(LevelSet levels, unsigned level) { return (levels >> level) & 1u; }

}  // namespace

// What the levels of one Backup path hold: their paths, and which hold a plain file.
struct LevelsSeen {
  std::vector<std::u16string> paths;  // index = level
  LevelSet files = 0;
  bool other = false;  // a folder, a link or a path that cannot be made
  files::EntryLook backup;  // the Backup copy, when there is one
  files::EntryLook first;   // the copy at level 1, when there is one
  LevelSet readOnly = 0;   // the plain files with the read-only attribute
  std::vector<CopyOnDisk> copies;  // index = level: size and last-write time of each plain file
};

namespace {

using Levels = LevelsSeen;

Levels LookAt(EngineState& state, std::u16string_view backupPath, unsigned top) {
  Levels levels;
  for (unsigned level = 0; level <= top; ++level) {
    const PcPath path = LevelPathOf(state, backupPath, level);
    levels.paths.push_back(path.path);
    levels.copies.emplace_back();
    if (!path) {
      levels.other = true;
      continue;
    }
    files::EntryLook info;
    if (files::LookAtEntry(path.path, &info) != 0) continue;
    if (info.kind != files::EntryLook::Kind::kFile) {
      levels.other = true;
      continue;
    }
    levels.files |= LevelSet{1} << level;
    levels.copies.back() = CopyOnDisk{info.size, info.lastWriteTime};
    if (info.readOnly) levels.readOnly |= LevelSet{1} << level;
    if (level == 0) levels.backup = info;
    if (level == 1) levels.first = info;
  }
  return levels;
}

// The states the levels pass through while the plan's renames are made: the first is the plan's,
// each next one that after one more rename (level L - 1 to L, from the top down).
std::vector<LevelSet> StatesOf(LevelSet planned, unsigned top) {
  std::vector<LevelSet> states{planned};
  LevelSet now = planned;
  for (unsigned level = top; level >= 1; --level) {
    if (!Holds(planned, level - 1)) continue;
    now = (now & ~(LevelSet{1} << (level - 1))) | (LevelSet{1} << level);
    states.push_back(now);
  }
  return states;
}

// The renames of the plan after the first `made`, from the top down: the source levels.
std::vector<unsigned> RenamesAfter(LevelSet planned, unsigned top, std::size_t made) {
  std::vector<unsigned> sources;
  for (unsigned level = top; level >= 1; --level) {
    if (Holds(planned, level - 1)) sources.push_back(level - 1);
  }
  sources.erase(sources.begin(), sources.begin() + static_cast<std::ptrdiff_t>(std::min(made, sources.size())));
  return sources;
}

class LevelMover {
 public:
  explicit LevelMover(EngineState& state) : state_(state), moves_(MovesOf(state.DeviceLink.Get())) {}
  bool CanMove() const { return static_cast<bool>(moves_); }

  // Renames the copy at `from` over whatever file is at `to`; `readOnlyTarget`: that file is
  // read-only (the attribute is cleared first, as a rename over it is refused).
  LONG Move(const std::u16string& from, const std::u16string& to, bool readOnlyTarget = true) {
    if (readOnlyTarget) PcHelpers(state_.DeviceLink.Get(), nullptr, state_.DeviceName).ClearReadOnly(LocationPc, to);
    TraceEvent(kTraceDetail, 6043, from.c_str(), to.c_str());
    if (!moves_) return static_cast<LONG>(files::MoveFileReplace(from, to));
    auto source = MakeLocatedPath(LocationPc, from);
    auto target = MakeLocatedPath(LocationPc, to);
    if (!source || !target) return static_cast<LONG>(ERROR_FILENAME_EXCED_RANGE);
    return moves_->MovePcEntry(&*source, &*target);
  }

 private:
  EngineState& state_;
  ComPtr<IPcMoves> moves_;
};

// The Backup copy at `levels` is the one the plan saw (a new copy put in place differs in its
// size or time: the scan fetches no other).
bool IsPlannedBackup(const PendingChange& plan, const files::EntryLook& backup) {
  return static_cast<std::int64_t>(backup.size) == plan.fileSize &&
         static_cast<std::int64_t>(time::ToTicks(backup.lastWriteTime)) == plan.fileTime;
}

// A power cut can keep both names of a rename the plan made: the level above's folder reached the
// disk, the level's own did not. A level that holds the very copy of the level above it, where
// the plan moves its copy up, is such a leftover (no two levels hold one copy otherwise), and its
// name goes; the copy stays above. True when one went.
bool RemoveSourcesLeftByAPowerCut(EngineState& state, const Levels& levels, LevelSet planned, unsigned top) {
  const PcHelpers helpers(state.DeviceLink.Get(), nullptr, state.DeviceName);
  bool removed = false;
  for (unsigned level = top; level >= 1; --level) {
    const unsigned below = level - 1;
    if (!Holds(planned, below) || !Holds(levels.files, below) || !Holds(levels.files, level)) continue;
    const CopyOnDisk& source = levels.copies[below];
    const CopyOnDisk& target = levels.copies[level];
    if (source.size != target.size || !(source.lastWrite == target.lastWrite)) continue;
    removed = helpers.DeleteFile(LocationPc, levels.paths[below]) == 0 || removed;
  }
  return removed;
}

}  // namespace

std::optional<PlannedShift> PlanShift(EngineState& state, const FileEntry& archived, const FileEntry& listed) {
  const unsigned top = state.NumArchiveLevels;
  if (top == 0 || top > kMostLevels || !LevelMover(state).CanMove()) return std::nullopt;
  const PcPath backup = MakeBackupPath(state, archived.path.c_str());
  if (!backup) return std::nullopt;
  Levels levels = LookAt(state, backup.path, top);
  if (levels.other || !Holds(levels.files, 0)) return std::nullopt;
  // A Backup copy that is the listed version already (one an interrupted run finished was put in
  // place after the scan) was shifted then: it is for the pass-by-pass path, which leaves it.
  if (levels.backup.size == listed.size && levels.backup.lastWriteTime == listed.modified) return std::nullopt;
  // Level 1 holding the Backup copy already (a shift made before a fetch that did not happen) is
  // for the pass-by-pass shift, which does not make it again.
  if (Holds(levels.files, 1) && levels.first.lastWriteTime == levels.backup.lastWriteTime &&
      static_cast<std::uint32_t>(levels.first.size) == static_cast<std::uint32_t>(levels.backup.size)) {
    return std::nullopt;
  }
  PendingChange plan;
  plan.action = kPendingShift;
  plan.pcPath = backup.path;
  plan.handsetPath = archived.path;
  plan.fileType = archived.fileType;
  plan.attributes = archived.attributes;
  plan.level = static_cast<LONG>(top);
  plan.step = static_cast<LONG>(levels.files);
  plan.fileSize = static_cast<std::int64_t>(levels.backup.size);
  plan.fileTime = static_cast<std::int64_t>(time::ToTicks(levels.backup.lastWriteTime));
  return PlannedShift{std::move(plan), std::make_shared<const Levels>(std::move(levels))};
}

LONG MakePlannedShift(EngineState& state, CatalogueRecords& catalogue, const PlannedShift& shift,
                      FileEntry& archived, std::vector<std::u16string>* setAside) {
  const PendingChange& planned = shift.change;
  const unsigned top = state.NumArchiveLevels;
  LevelMover mover(state);
  if (planned.level != static_cast<LONG>(top) || !mover.CanMove() || !shift.seen) return kShiftNotAsPlanned;
  const auto planLevels = static_cast<LevelSet>(planned.step);
  const Levels& levels = *shift.seen;
  // Each copy that moves must have the record that tells it, for the record to move with it.
  const std::vector<unsigned> sources = RenamesAfter(planLevels, top, 0);
  for (unsigned level : sources) {
    if (catalogue.FileRecordStateOfCopy(state.DeviceName, levels.paths[level], levels.copies[level]) !=
        RecordState::kMatchesCopy) {
      return kShiftNotAsPlanned;
    }
  }
  // The folders of each level a copy comes to (one that holds a copy has them); a file in their
  // way is for the pass-by-pass shift to clear.
  PcHelpers helpers(state.DeviceLink.Get(), nullptr, state.DeviceName);
  for (unsigned level : sources) {
    if (Holds(planLevels, level + 1)) continue;
    if (helpers.EnsureFolders(LocationPc, levels.paths[level + 1], true) != 0) return kShiftNotAsPlanned;
  }
  TraceEvent(kTraceDetail, 6038, archived.path);
  // The records go first, in a group of their own inside the caller's: a record the catalogue
  // refuses leaves the disk untouched, and the pass-by-pass shift deals with the refusal.
  std::optional<RecordGroup> records(std::in_place, catalogue);
  RecordRepair repair(state, catalogue);
  for (unsigned level : sources) {
    repair.ForgetEmptyFolderRecord(ParentOf(levels.paths[level + 1]));
    if (!catalogue.MoveFileRecord(state.DeviceName, levels.paths[level], levels.paths[level + 1])) {
      return kShiftNotAsPlanned;  // the group is dropped
    }
  }
  // The copy the shift discards goes aside first (where that fails, it is renamed over as before).
  std::u16string aside;
  if (setAside != nullptr && !sources.empty() && Holds(levels.files, top) && sources.front() == top - 1) {
    aside = TemporaryBeside(levels.paths[top], u"discard");
    if (mover.Move(levels.paths[top], aside, false) != 0) {
      aside.clear();
    } else {
      if (Holds(levels.readOnly, top)) helpers.ClearReadOnly(LocationPc, aside);  // so that it can be deleted
      crash::Point("archive.aside");  // the discarded copy set aside, nothing moved up yet
    }
  }
  std::size_t moved = 0;
  for (unsigned level : sources) {
    const bool readOnlyTarget = Holds(levels.readOnly, level + 1) && !(level + 1 == top && !aside.empty());
    if (LONG c = mover.Move(levels.paths[level], levels.paths[level + 1], readOnlyTarget); c != 0) {
      // Nothing moved up: the copy set aside goes back, and the levels are as they were.
      if (moved == 0 && !aside.empty() && mover.Move(aside, levels.paths[top], false) == 0) aside.clear();
      if (!aside.empty()) setAside->push_back(aside);
      if (moved == 0 && c == static_cast<LONG>(files::ERROR_NOT_SAME_DEVICE)) return kShiftNotAsPlanned;
      archived.problemKind = kProblemArchiveFile;
      archived.problemCode = static_cast<DWORD>(c);
      archived.problemPath = levels.paths[level];
      // The renames made stay, with their records; the plan stays for the next run to carry on.
      records.reset();
      for (std::size_t i = 0; i < moved; ++i) {
        const unsigned done = sources[i];
        if (!catalogue.MoveFileRecord(state.DeviceName, levels.paths[done], levels.paths[done + 1])) {
          state.CancelFlag = 1;
          return static_cast<LONG>(ERROR_DATABASE_FAILURE);
        }
      }
      return c;
    }
    ++moved;
    crash::Point("archive.copied");  // a level's copy renamed, its record not yet kept
  }
  if (!aside.empty()) setAside->push_back(aside);
  if (!records->Commit()) {
    state.CancelFlag = 1;
    return static_cast<LONG>(ERROR_DATABASE_FAILURE);
  }
  catalogue.ClearPendingChange(planned.id);
  // A level whose copy moved up and that no copy came to may have left its folder empty.
  for (unsigned level : sources) {
    if (level >= 1 && !Holds(planLevels, level - 1)) RemoveEmptiedFolders(state, catalogue, levels.paths[level], level);
  }
  return 0;
}

bool ResumePlannedShift(EngineState& state, CatalogueRecords& catalogue, const PendingChange& plan) {
  const auto top = static_cast<unsigned>(plan.level);
  const auto planLevels = static_cast<LevelSet>(plan.step);
  if (plan.level < 1 || top > kMostLevels) return catalogue.ClearPendingChange(plan.id);
  Levels levels = LookAt(state, plan.pcPath, top);
  if (RemoveSourcesLeftByAPowerCut(state, levels, planLevels, top)) levels = LookAt(state, plan.pcPath, top);
  LevelSet now = levels.files;
  if (Holds(now, 0) && !IsPlannedBackup(plan, levels.backup)) now &= ~LevelSet{1};  // the new copy
  // How many renames were made: the plan's state the levels are in (none: something else changed
  // them, and only the records are mended; the plan then goes, for the levels are what they are).
  const std::vector<LevelSet> states = StatesOf(planLevels, top);
  std::optional<std::size_t> made;
  for (std::size_t i = 0; i < states.size() && !levels.other; ++i) {
    if (states[i] == now) made = i;
  }
  if (made == std::size_t{0}) return catalogue.ClearPendingChange(plan.id);  // no rename was made

  bool complete = made.has_value();
  if (complete) {
    LevelMover mover(state);
    PcHelpers helpers(state.DeviceLink.Get(), nullptr, state.DeviceName);
    for (unsigned level : RenamesAfter(planLevels, top, *made)) {
      if (helpers.EnsureFolders(LocationPc, levels.paths[level + 1], true) != 0 ||
          mover.Move(levels.paths[level], levels.paths[level + 1]) != 0) {
        complete = false;
        break;
      }
    }
  }
  if (complete) {
    for (unsigned level : RenamesAfter(planLevels, top, 0)) {
      if (level >= 1 && !Holds(planLevels, level - 1)) RemoveEmptiedFolders(state, catalogue, levels.paths[level], level);
    }
  }
  // The records follow the copies: a record that no longer tells the copy at its level moves up
  // to the copy above, from the top down; whatever still disagrees is mended from the disk.
  RecordGroup group(catalogue);
  bool kept = true;
  for (unsigned level = top; level-- > 0;) {
    if (!Holds(planLevels, level)) continue;
    const RecordState here = catalogue.FileRecordState(state.DeviceName, levels.paths[level], nullptr);
    if (here == RecordState::kRefused) kept = false;
    if (here != RecordState::kDiffersFromCopy) continue;
    files::FindData above;
    if (files::GetFileInfo(levels.paths[level + 1], &above) != 0) continue;
    kept = catalogue.MoveFileRecord(state.DeviceName, levels.paths[level], levels.paths[level + 1]) && kept;
  }
  // (The Backup path is left to the pending change of the copy that was being put there.)
  RecordRepair repair(state, catalogue);
  for (unsigned level = 1; level <= top; ++level) kept = repair.ReconcileTree(levels.paths[level]) && kept;
  // A plan whose renames were all made, or whose levels are in no state it passes through, is done.
  const bool done = complete || !made.has_value();
  if (done && kept) catalogue.ClearPendingChange(plan.id);
  return group.Commit() && kept && done;
}

}  // namespace dab::engine
