#pragma once
// ReferenceChanges: the changes of the lookup rows' reference counts that a group of record
// operations has made but not yet written. Inside a group, taking or releasing a reference on a
// row that stays costs no statement: the changes are summed per row and written when the
// outermost group commits, one UPDATE per row. Nothing is written before that commit, so a
// process that dies in between leaves the counts as they were.
//
// The changes follow the transaction's nesting: every savepoint that can roll back while changes
// are kept opens a frame (ReferenceFrame). A frame that is kept hands its changes to the one
// around it; a frame that is dropped undoes exactly the changes made since it opened.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "platform/base/win_types.h"

namespace dab::catalogue {

class ReferenceChanges {
 public:
  // Lookup table (by its index in the catalogue) and row ID.
  using Row = std::pair<std::size_t, LONG>;

  // True while a frame is open: reference changes may wait.
  bool Deferring() const { return !marks_.empty(); }
  // True when only one frame is open: keeping it ends the waiting, so its changes are written.
  bool Outermost() const { return marks_.size() == 1; }

  void Open() { marks_.push_back(log_.size()); }
  // The innermost frame's changes become the enclosing frame's.
  void Keep();
  // The changes made since the innermost frame opened are undone.
  void Drop();

  void Add(Row row, LONG delta);
  // The change waiting for the row (0 when none).
  LONG Pending(Row row) const;
  // The change waiting for the row, which no longer waits (its caller writes it).
  LONG Take(Row row);
  // Every change still waiting, in the order of the rows; then none is left.
  std::vector<std::pair<Row, LONG>> TakeAll();

 private:
  struct Entry {
    Row row;
    LONG delta;
  };
  std::map<Row, LONG> totals_;
  std::vector<Entry> log_;           // every change since the outermost frame opened, to undo them
  std::vector<std::size_t> marks_;   // where each open frame's changes begin in log_
};

// A frame of ReferenceChanges for the life of a savepoint: dropped unless Keep is called.
class ReferenceFrame {
 public:
  explicit ReferenceFrame(ReferenceChanges* changes) : changes_(changes) {
    if (changes_ != nullptr) changes_->Open();
  }
  ReferenceFrame(const ReferenceFrame&) = delete;
  ReferenceFrame& operator=(const ReferenceFrame&) = delete;
  ~ReferenceFrame() {
    if (changes_ != nullptr) changes_->Drop();
  }
  bool Outermost() const { return changes_ != nullptr && changes_->Outermost(); }
  void Keep() {
    if (changes_ != nullptr) changes_->Keep();
    changes_ = nullptr;
  }

 private:
  ReferenceChanges* changes_;
};

}  // namespace dab::catalogue
