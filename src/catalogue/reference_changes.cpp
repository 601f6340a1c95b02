/*
 * Sums reference-count changes per row and logs each one so that nested frames can undo their own.
 * Open marks the log's length, Keep removes the mark, and Drop undoes the log backwards down to
 * it. A total that reaches 0 is erased.
 */
#include "catalogue/reference_changes.h"

namespace dab::catalogue {

void ReferenceChanges::Keep() {
  if (marks_.empty()) return;
  marks_.pop_back();
  // With no frame left, nothing can be undone any more.
  if (marks_.empty()) log_.clear();
}

void ReferenceChanges::Drop() {
  if (marks_.empty()) return;
  const std::size_t mark = marks_.back();
  marks_.pop_back();
  while (log_.size() > mark) {
    const Entry& entry = log_.back();
    auto found = totals_.find(entry.row);
    if (found != totals_.end()) {
      found->second -= entry.delta;
      if (found->second == 0) totals_.erase(found);
    } else if (entry.delta != 0) {
      // The total had cancelled out: after +1 and -1, undoing the -1 puts +1 back.
      totals_.emplace(entry.row, -entry.delta);
    }
    log_.pop_back();
  }
  // After TakeAll the undo leaves opposite totals behind; they mean nothing once no frame is open.
  if (marks_.empty()) {
    log_.clear();
    totals_.clear();
  }
}

void ReferenceChanges::Add(Row row, LONG delta) {
  if (delta == 0) return;
  log_.push_back(Entry{row, delta});
  auto [found, made] = totals_.try_emplace(row, delta);
  if (!made) {
    found->second += delta;
    if (found->second == 0) totals_.erase(found);
  }
}

LONG ReferenceChanges::Pending(Row row) const {
  auto found = totals_.find(row);
  return found == totals_.end() ? 0 : found->second;
}

LONG ReferenceChanges::Take(Row row) {
  const LONG pending = Pending(row);
  Add(row, -pending);
  return pending;
}

std::vector<std::pair<ReferenceChanges::Row, LONG>> ReferenceChanges::TakeAll() {
  std::vector<std::pair<Row, LONG>> all(totals_.begin(), totals_.end());
  totals_.clear();
  return all;
}

}  // namespace dab::catalogue
