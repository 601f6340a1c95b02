/*
 * Wraps SQLite connections, statements and transactions in objects that release them on
 * destruction and turn error codes into exceptions. A Statement is compiled on a Database, bound,
 * stepped and read column by column; Reset makes it ready for another round. Statements and
 * transactions keep a reference to their Database, which must therefore stay in place while they
 * are used.
 */
#include "platform/registry/sqlite.h"

#include <sqlite3.h>

#include <utility>

namespace dab::sqlite {

Database Database::Open(const std::filesystem::path& file, int flags) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(file.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite usually hands back a connection even when opening fails, and it holds the details, so
    // they are read before it is closed. Without one, only the result code is left to describe the
    // failure.
    std::string message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    int code = db != nullptr ? sqlite3_extended_errcode(db) : rc;
    sqlite3_close(db);
    throw Error(code, message);
  }
  sqlite3_extended_result_codes(db, 1);
  return Database(db);
}

Database::Database(Database&& other) noexcept : db_(std::exchange(other.db_, nullptr)) {}

// The old connection passes to `other` and stays open until that object is destroyed.
Database& Database::operator=(Database&& other) noexcept {
  std::swap(db_, other.db_);
  return *this;
}

Database::~Database() {
  if (db_ != nullptr) sqlite3_close_v2(db_);
}

void Database::Fail() const { throw Error(sqlite3_extended_errcode(db_), sqlite3_errmsg(db_)); }

void Database::Exec(const char* sql) {
  if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) Fail();
}

void Database::SetBusyTimeout(int milliseconds) { sqlite3_busy_timeout(db_, milliseconds); }

Statement::Statement(const Database& db, std::string_view sql) : db_(db) {
  if (sqlite3_prepare_v2(db.get(), sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr) != SQLITE_OK) {
    db.Fail();
  }
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement& Statement::Bind(int index, std::int64_t value) {
  if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) db_.Fail();
  return *this;
}

Statement& Statement::Bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so a temporary string may be passed.
  if (sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) != SQLITE_OK) {
    db_.Fail();
  }
  return *this;
}

Statement& Statement::BindBlob(int index, std::span<const std::uint8_t> data) {
  // An empty span may carry a null pointer, which SQLite would bind as NULL: bind an empty
  // blob explicitly so a zero-length value stays a value.
  int rc = data.empty() ? sqlite3_bind_zeroblob(stmt_, index, 0)
                        : sqlite3_bind_blob(stmt_, index, data.data(), static_cast<int>(data.size()), SQLITE_TRANSIENT);
  if (rc != SQLITE_OK) db_.Fail();
  return *this;
}

bool Statement::Step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  db_.Fail();
}

// Clearing sets each parameter back to NULL, so all of them must be bound again before the next
// step.
void Statement::Reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

std::int64_t Statement::Int(int column) const { return sqlite3_column_int64(stmt_, column); }

// The view points into SQLite's memory and is valid only until the next step, reset or destruction
// of the statement. NULL reads as empty text.
std::string_view Statement::Text(int column) const {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  if (text == nullptr) return {};
  return {text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))};
}

std::span<const std::uint8_t> Statement::Blob(int column) const {
  const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, column));
  if (data == nullptr) return {};
  return {data, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column))};
}

Transaction::Transaction(Database& db, Mode mode) : db_(db) {
  // IMMEDIATE takes the write lock now, so a busy database fails here and not halfway through the
  // work.
  db_.Exec(mode == Mode::Write ? "BEGIN IMMEDIATE" : "BEGIN");
}

Transaction::~Transaction() {
  // The result is ignored because a destructor must not throw.
  if (open_) sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::Commit() {
  db_.Exec("COMMIT");
  // Reached only if COMMIT succeeded; after a failure the destructor still rolls back.
  open_ = false;
}

}  // namespace dab::sqlite
