#pragma once
// While a run (or a retry of one file) changes the data folder, a mark in the device's Backup
// settings key (TransferInProgress) says so. A run that ends in any way clears it; one that was
// interrupted (the process killed, the machine down) leaves it, and the next run then deletes
// every temporary that the engine or the platform's copy may have left, at every level: the
// fetch's partial files and the copies being made, all named "~dabackup:..." (a name no handset
// can send, so none of them is ever taken for a backed-up file).

#include <string>
#include <string_view>

namespace dab::engine {

struct EngineState;

class TransferMark {
 public:
  explicit TransferMark(const EngineState& state);
  TransferMark(const TransferMark&) = delete;
  TransferMark& operator=(const TransferMark&) = delete;
  ~TransferMark();

 private:
  std::u16string keyPath_;
};

// A name the engine or the platform gives a temporary file.
bool IsTemporaryName(std::u16string_view name);

// Whether an interrupted run left its mark (asked before this run sets its own).
bool InterruptedRunLeftMark(const EngineState& state);

// Deletes every temporary below the Backup folder and every archive folder: the number deleted.
// A run that found the mark of an interrupted one calls it once the pending changes are finished
// (one of them may put a partial file the interrupted run finished in place).
int RemoveTemporaries(EngineState& state);

}  // namespace dab::engine
