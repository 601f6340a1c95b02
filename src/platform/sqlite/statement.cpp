/*
 * Carries one prepared SQLite statement through binding, stepping and column reads, throwing
 * through the connection when a bind or step fails. The usual order is Bind, then Step until it
 * returns false, then Reset before binding again, since SQLite refuses to bind a statement that is
 * mid-run. The object keeps a plain pointer to its Database, which must outlive it.
 */
#include "platform/sqlite/statement.h"

#include <sqlite3.h>

#include <utility>

#include "platform/sqlite/database.h"

namespace dab::sqlite {

// Emptying the source's stmt_ makes its destructor return at once, so the statement is released
// only once.
Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)), borrowed_(std::exchange(other.borrowed_, nullptr)) {}

Statement::~Statement() {
  if (stmt_ == nullptr) return;
  if (borrowed_ == nullptr) {
    sqlite3_finalize(stmt_);
    return;
  }
  // Reset comes before the mark is cleared, so the next borrower finds no old row or binding.
  Reset();
  *borrowed_ = false;
}

Statement& Statement::Bind(int index, std::int64_t value) {
  if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) db_->Fail();
  return *this;
}

Statement& Statement::Bind(int index, double value) {
  if (sqlite3_bind_double(stmt_, index, value) != SQLITE_OK) db_->Fail();
  return *this;
}

Statement& Statement::Bind(int index, std::string_view text) {
  if (sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) != SQLITE_OK) {
    db_->Fail();
  }
  return *this;
}

Statement& Statement::BindBlob(int index, std::span<const std::uint8_t> data) {
  // An empty span may carry a null pointer, which SQLite would bind as NULL: bind an empty
  // blob explicitly so a zero-length value stays a value.
  const int rc = data.empty() ? sqlite3_bind_zeroblob(stmt_, index, 0)
                              : sqlite3_bind_blob(stmt_, index, data.data(), static_cast<int>(data.size()),
                                                  SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) db_->Fail();
  return *this;
}

Statement& Statement::BindNull(int index) {
  if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) db_->Fail();
  return *this;
}

bool Statement::Step() {
  db_->CountStep();
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  db_->Fail();
}

void Statement::Reset() {
  // The result is ignored because sqlite3_reset repeats the last step's error, which Step has
  // already thrown.
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

bool Statement::IsNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

std::int64_t Statement::Int(int column) const { return sqlite3_column_int64(stmt_, column); }

double Statement::Real(int column) const { return sqlite3_column_double(stmt_, column); }

std::string_view Statement::Text(int column) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  if (text == nullptr) return {};
  // The length is asked after sqlite3_column_text, which may convert the value and so change its
  // byte count.
  return {text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))};
}

std::span<const std::uint8_t> Statement::Blob(int column) const {
  const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, column));
  // SQLite gives a null pointer for a zero-length blob as well as for NULL; IsNull tells them
  // apart.
  if (data == nullptr) return {};
  return {data, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))};
}

}  // namespace dab::sqlite
