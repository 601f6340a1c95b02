#pragma once
// While a run (or a retry of one file) changes the data folder, a mark in the device's Backup
// settings key (TransferInProgress) says so. A run that ends in any way clears it; one that was
// interrupted (the process killed, the machine down) leaves it, and the next run then walks the
// whole data folder (journal/data_folder_repair.h): it deletes every temporary that the engine or
// the platform's copy may have left, at every level (the fetch's partial files and the copies
// being made, all named "~dabackup:...", a name no handset can send, so none of them is ever
// taken for a backed-up file), and makes the records agree with the copies.

#include <string>
#include <string_view>

namespace dab::engine {

struct EngineState;

class TransferMark {
 public:
  // With `keepAnEarlierMark`, an interrupted run's mark found set is left set at the end, for
  // the next run to walk the data folder (a retry of one file does not walk it).
  explicit TransferMark(const EngineState& state, bool keepAnEarlierMark = false);
  TransferMark(const TransferMark&) = delete;
  TransferMark& operator=(const TransferMark&) = delete;
  ~TransferMark();

  // The mark stays when this ends: the next run walks the data folder (this one could not mend
  // it, its catalogue would not open).
  void KeepForTheNextRun() { keep_ = true; }

 private:
  std::u16string keyPath_;
  bool keep_ = false;
};

// A name the engine or the platform gives a temporary file.
bool IsTemporaryName(std::u16string_view name);

// Whether the mark of an interrupted run is there (read before the run sets its own).
bool InterruptedRunLeftMark(const EngineState& state);

}  // namespace dab::engine
