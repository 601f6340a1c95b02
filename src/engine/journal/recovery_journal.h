#pragma once
// The recovery journal: catalogue updates that failed after their file operation had been done,
// kept in the registry below the device's engine Backup key as subkeys Recovery000, Recovery001,
// ... and replayed into the catalogue at the start of the next run.
//
// An entry is never lost: writers append at the first free index, and the replay keeps every
// entry the catalogue refuses (also when the catalogue is not open), renumbered from 000 without
// gaps, so that the next replay finds it again.

#include <string>
#include <string_view>

#include "engine/journal/catalogue_records.h"
#include "platform/base/win_types.h"

namespace dab::engine {

struct EngineState;

enum RecoveryAction : DWORD {
  kRecoveryNone = 0,
  kRecoveryAddRecord = 1,     // record a file (PCPath, EPOCPath, FileType)
  kRecoveryMoveRecord = 2,    // move a record from OldPCPath to PCPath
  kRecoveryRemoveRecord = 3,  // remove the record of PCPath
};

struct RecoveryEntry {
  DWORD action = kRecoveryNone;
  std::u16string pcPath;
  std::u16string oldPcPath;
  std::u16string epocPath;
  std::u16string fileType;
};

// The checksum and version text of a file recorded by the replay: the journal keeps neither.
inline constexpr LONG kReplayedChecksum = -1;
inline constexpr char16_t kReplayedVersionText[] = u"Unknown Version";

// "Recovery" followed by the index as %03ld.
std::u16string RecoveryKeyName(LONG index);

class RecoveryJournal {
 public:
  explicit RecoveryJournal(std::u16string deviceName) : deviceName_(std::move(deviceName)) {}

  // Writes the entry at `index` (a key that cannot be created is skipped silently).
  void WriteRecoveryEntry(LONG index, const RecoveryEntry& entry) const;
  // True when the entry exists and its Action is not 0.
  bool ReadRecoveryEntry(LONG index, RecoveryEntry* entry) const;
  // Deletes the entry's key, or neutralises it (Action 0) when it cannot be deleted.
  void DeleteRecoveryEntry(LONG index) const;

  // Writes the entry at the first index that holds none and returns that index.
  LONG AppendRecoveryEntry(const RecoveryEntry& entry) const;

  // Applies every entry in index order; an applied entry (or one with an unknown action) is
  // deleted, a refused one is kept and moved down to the next index of the kept ones. An entry
  // whose update has nothing left to do counts as applied: a record to add for a copy that is
  // gone, one to remove that is not there; a record to move that is not there has the copy at the
  // new path recorded from the file instead (with `state`, for the copy's handset drive).
  // An entry never takes away or replaces a record that tells a copy on disk: a removal of a path
  // where a copy stands again keeps the copy's record (made anew from the copy when it does not
  // tell it), and a move keeps a source that is still there recorded and a target recorded since.
  // The number of entries the replay met (applied, dropped or kept).
  int ReplayRecoveryJournal(CatalogueRecords& catalogue, const EngineState* state = nullptr) const;

 private:
  bool Apply(const RecoveryEntry& entry, CatalogueRecords& catalogue, const EngineState* state) const;
  bool ApplyRemoval(const std::u16string& pcPath, CatalogueRecords& catalogue, const EngineState* state) const;
  bool ApplyMove(const std::u16string& oldPcPath, const std::u16string& pcPath, CatalogueRecords& catalogue,
                 const EngineState* state) const;

  std::u16string deviceName_;
};

}  // namespace dab::engine
