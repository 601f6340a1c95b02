#include "platform/sqlite/transaction.h"

namespace dab::sqlite {
namespace {

constexpr const char* kSavepoint = "SAVEPOINT nested_transaction";
constexpr const char* kRollbackToSavepoint = "ROLLBACK TO nested_transaction";
constexpr const char* kReleaseSavepoint = "RELEASE nested_transaction";

}  // namespace

Transaction::Transaction(Database& db, Mode mode) : db_(db), outermost_(!db.InTransaction()) {
  if (outermost_) db_.NoteStateChange();
  if (!outermost_) {
    db_.Control(kSavepoint);
  } else {
    db_.Control(mode == Mode::Write ? "BEGIN IMMEDIATE" : "BEGIN");
  }
}

Transaction::~Transaction() {
  if (!open_) return;
  db_.NoteStateChange();
  // Some errors (a full disk, an I/O error) end the whole transaction by themselves; then there
  // is nothing left to roll back.
  if (!db_.InTransaction()) return;
  try {
    if (outermost_) {
      db_.Control("ROLLBACK");
    } else {
      db_.Control(kRollbackToSavepoint);
      db_.Control(kReleaseSavepoint);
    }
  } catch (const Error&) {
    // Nothing more can be done here; SQLite rolls an unfinished transaction back at the latest
    // when the connection closes.
  }
}

void Transaction::Commit() {
  db_.Control(outermost_ ? "COMMIT" : kReleaseSavepoint);
  open_ = false;
}

}  // namespace dab::sqlite
