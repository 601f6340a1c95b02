#pragma once
// A transaction on one connection: BEGIN ... COMMIT at the outermost level, a savepoint inside
// another transaction. Rolled back when it goes away without Commit, so a failing operation
// leaves nothing behind.

#include "platform/sqlite/database.h"

namespace dab::sqlite {

class Transaction {
 public:
  // Read begins DEFERRED: one consistent view, the write lock only if something is written.
  // Write begins IMMEDIATE: it takes the write lock at once, so a reader elsewhere cannot make
  // the commit fail half-way with a busy snapshot. Nested, both are savepoints.
  enum class Mode { Read, Write };

  explicit Transaction(Database& db, Mode mode = Mode::Write);
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();
  void Commit();

 private:
  Database& db_;
  bool outermost_;
  bool open_ = true;
};

}  // namespace dab::sqlite
