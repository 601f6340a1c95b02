#pragma once
// Making the catalogue's records agree with the copies on disk, for one path and everything
// below it. What disagrees is mended, never a reason to stop a run:
//   - a copy without a record gets one made from the file: its size and date, the checksum summed
//     from its bytes, and the file type, handset drive and version text of the copy's earlier
//     record where there was one (else "Unknown Version" and the drive folder's letter);
//   - a record whose copy is gone (or is a folder where the record names a file) is dropped;
//   - a record whose size or date differ from the copy's is made anew from the copy.
// Each repair is reported as trace event 6049 (texts: the PC path and what was done).
//
// A pending change (pending_changes.h) passes the copy it was putting in place: when that copy
// is the one on disk (the same size and last-write time) it is recorded with the change's facts.

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/records/catalogue_records.h"

namespace dab::engine {

struct EngineState;

// The sum of a PC file's bytes (the catalogue's checksum); 0 when it cannot be read.
std::uint32_t ChecksumOfFile(std::u16string_view pcPath);

class RecordRepair {
 public:
  RecordRepair(const EngineState& state, CatalogueRecords& catalogue);
  RecordRepair(EngineState& state, CatalogueRecords& catalogue) : RecordRepair(static_cast<const EngineState&>(state), catalogue) { mutableState_ = &state; }

  // The records of `pcPath` and of everything below it, made to agree with the disk. `change`
  // (may be null) is the pending change that was putting a copy in place at `pcPath`. False
  // when the catalogue refused a look-up or an update (what was mended stays mended).
  bool ReconcileTree(std::u16string_view pcPath, const PendingChange* change = nullptr);

  // A copy found without its record (or with a record that does not tell it): recorded from
  // the file. True when recorded.
  bool RecordFromCopy(std::u16string_view pcPath);

  // An empty folder found without its record: recorded as an empty handset folder.
  bool RecordEmptyFolder(std::u16string_view pcPath);
  // A record whose copy is gone (or is of the other kind): removed. True when no record is left.
  bool DropRecord(std::u16string_view pcPath, std::u16string_view what);

  // A folder a copy has just been put in, at any level: the record it had as an empty folder (an
  // empty handset folder's copy) no longer tells it and goes, and so do those of the folders above
  // it. Looked at once per folder and run (EngineState::FoldersHoldingCopies). False when the
  // catalogue refused.
  bool ForgetEmptyFolderRecord(std::u16string_view folder);

  // The handset path a copy at `pcPath` (any level) stands for; empty when it names none.
  std::u16string HandsetPathOf(std::u16string_view pcPath) const;

  // How many records this object mended.
  int Repairs() const { return repairs_; }

 private:
  struct OnDisk;
  bool ReconcileEntry(std::u16string_view pcPath, const OnDisk& disk, const PendingChange* change);
  bool RecordCopy(std::u16string_view pcPath, const RecordFacts* earlier, const PendingChange* change,
                  std::u16string_view what);
  bool ReconcileFilesBelow(const std::u16string& folder);

  const EngineState& state_;
  EngineState* mutableState_ = nullptr;  // for the run's look-ups kept in the state
  CatalogueRecords& catalogue_;
  int repairs_ = 0;
};

}  // namespace dab::engine
