#pragma once
// While files are being transferred, a mark in the device's Backup settings key
// (TransferInProgress) says so. A transfer that ends in any way clears it; one that was
// interrupted (the process killed, the machine down) leaves it, and the next run then looks for
// the partial files it left and deletes them.

#include <string>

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

// When the mark of an interrupted transfer is there: deletes every partial file below the
// Backup folder and clears the mark.
void RemovePartialFilesOfInterruptedTransfer(EngineState& state);

}  // namespace dab::engine
