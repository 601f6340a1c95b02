#pragma once
// The cut: after a given number of mutating operations, on a command of the control file, or on
// SIGUSR1. At the cut the crash states are made at once (the caller holds the file system's
// lock, so no other operation runs meanwhile) into <out>/state0 (the control), state1, state2 and
// state3,
// then <out>/cut is written ("ops N", or "error TEXT" when a state could not be made). From then
// on every operation fails with EIO, so what the stopped program does afterwards changes nothing.
//
// The control file, "/.cutfs" at the root of the mount (not listed), reads as
//   ops N       mutating operations counted since the mount
//   cut 0|1     whether the cut has come
//   armed N     the count at which the cut comes, -1 for none
// and takes the commands "arm N" (cut once N more operations are counted), "disarm" and "cut".
//
// Operations on files whose names end in "-shm" are not counted: SQLite maps them shared, so
// they are written when the kernel writes mapped pages back, at no fixed point of a run, and
// their bytes are never needed after a power cut (SQLite makes them anew).

#include <fstream>
#include <string>

#include "power/cutfs/durability.h"

namespace dab::powertest {

class CutControl {
 public:
  CutControl(Durability& model, fs::path out) : model_(model), out_(std::move(out)) {}

  bool IsCut() const { return cut_; }
  long Operations() const { return operations_; }
  // One mutating operation (`name` on `path`, and `to` for a rename or a link) has been made
  // with `result`; it may bring the cut.
  void Count(const char* name, const char* path, const char* to, int result);
  // Writes a line for each counted operation to `file` from now on; false when it cannot.
  bool Trace(const fs::path& file);
  void Arm(long after) { armedAt_ = operations_ + after; }
  void CutNow();
  std::string Status() const;
  // A command written to the control file; false for one it does not know.
  bool Command(const std::string& text);

 private:
  Durability& model_;
  fs::path out_;
  std::ofstream trace_;
  long operations_ = 0;
  long armedAt_ = -1;
  bool cut_ = false;
};

}  // namespace dab::powertest
