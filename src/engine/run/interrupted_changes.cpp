#include "engine/run/interrupted_changes.h"

#include "engine/archive/archive_levels.h"
#include "engine/archive/level_paths.h"
#include "engine/archive/planned_shift.h"
#include "engine/core/engine_state.h"
#include "engine/core/trace_events.h"
#include "engine/records/pending_changes.h"
#include "engine/records/record_repair.h"
#include "engine/run/partial_file.h"
#include "platform/files/pc_files.h"
#include "platform/time/filetime.h"

namespace dab::engine {
namespace {

constexpr LONG kTraceChangeFinished = 6050;

// Whether level 1 holds a copy of `backupPath`, as it does once the shift before a copy is put in
// place has been made.
bool ArchivedBeforeTheKill(EngineState& state, std::u16string_view backupPath) {
  if (state.NumArchiveLevels == 0) return false;
  const PcPath first = LevelPathOf(state, backupPath, 1);
  files::EntryLook look;
  return first && files::LookAtEntry(first.path, &look) == 0 && look.kind == files::EntryLook::Kind::kFile;
}

bool Finish(EngineState& state, CatalogueRecords& catalogue, const PendingChange& change) {
  switch (change.action) {
    case kPendingRecord:
      // A copy finished in its partial file, whose Backup copy was archived before the kill: it
      // goes in place, so that the shifted copy is not left without its successor. Where nothing
      // was archived for it (a file new to this computer), it is not put in place: the scan
      // before this run saw no copy there, so a file since gone from the handset would stay as a
      // copy of nothing, and one still there is on the copy list.
      if (change.fileTime != 0 && ArchivedBeforeTheKill(state, change.pcPath)) {
        PutFinishedPartialInPlace(change.pcPath, time::FromTicks(static_cast<std::uint64_t>(change.fileTime)),
                                  change.fileSize);
      }
      return RecordRepair(state, catalogue).ReconcileTree(change.pcPath, &change);
    case kPendingRemoval:
      return RecordRepair(state, catalogue).ReconcileTree(change.pcPath);
    case kPendingArchive:
      return ResumeArchive(state, catalogue, change) != static_cast<LONG>(ERROR_DATABASE_FAILURE);
    case kPendingShift:
      return ResumePlannedShift(state, catalogue, change);
    default:
      return true;  // nothing this engine knows how to finish: it goes
  }
}

}  // namespace

InterruptedChanges FinishInterruptedChanges(EngineState& state, CatalogueRecords& catalogue) {
  if (const auto noted = catalogue.PendingChanges()) {
    for (const PendingChange& change : *noted) {
      if (change.action == kPendingArchive) SettleArchive(state, catalogue, change);
    }
  }
  const auto changes = catalogue.PendingChanges();  // with the steps the settling made
  if (!changes) return {};
  InterruptedChanges counts;
  counts.found = static_cast<int>(changes->size());
  for (const PendingChange& change : *changes) {
    TraceEvent(kTraceStep, kTraceChangeFinished, change.pcPath.c_str(), nullptr, change.action);
    // An archive shift keeps its change up to date itself, and clears it when it is done.
    if (change.action == kPendingArchive || change.action == kPendingShift) {
      if (Finish(state, catalogue, change)) ++counts.finished;
      continue;
    }
    RecordGroup group(catalogue);
    if (!Finish(state, catalogue, change)) continue;  // the group is dropped; the change stays
    catalogue.ClearPendingChange(change.id);
    if (group.Commit()) ++counts.finished;
  }
  return counts;
}

}  // namespace dab::engine
