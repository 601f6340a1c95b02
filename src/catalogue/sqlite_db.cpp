/*
 * Wraps a SQLite connection, its prepared statements and its transactions. Database owns the
 * connection and one compiled statement per SQL text; Prepare lends it out as a Statement, whose
 * destructor resets it for the next use. Transaction begins a transaction or, inside one, a
 * savepoint, and its destructor rolls back unless Commit succeeded. Failures to open, prepare,
 * bind or step throw Error.
 */
#include "catalogue/sqlite_db.h"

#include <sqlite3.h>

#include <utility>

namespace dab::catalogue::db {
namespace {

int OpenFlags(Database::OpenMode mode) {
  switch (mode) {
    case Database::OpenMode::ReadOnly:
      return SQLITE_OPEN_READONLY;
    case Database::OpenMode::Create:
      return SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    case Database::OpenMode::ReadWrite:
      break;
  }
  return SQLITE_OPEN_READWRITE;
}

}  // namespace

Database::Database(const std::filesystem::path& hostFile, OpenMode mode) {
  const int rc = sqlite3_open_v2(hostFile.c_str(), &db_, OpenFlags(mode), nullptr);
  if (rc != SQLITE_OK) {
    // SQLite can hand out a handle even when opening fails; it holds the message, which is copied
    // before the handle is closed. The destructor does not run after a throw here, so the handle
    // is closed by hand.
    const std::string message = db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
    sqlite3_close_v2(db_);
    db_ = nullptr;
    throw Error(rc, message + ": " + hostFile.string());
  }
  sqlite3_extended_result_codes(db_, 1);
}

Database::~Database() {
  // Statements go first: sqlite3_close_v2 keeps a connection alive while any of its statements is
  // left.
  for (auto& [sql, stmt] : cache_) sqlite3_finalize(stmt);
  sqlite3_close_v2(db_);
}

void Database::Fail() const { throw Error(sqlite3_extended_errcode(db_), sqlite3_errmsg(db_)); }

void Database::Exec(const char* sql) {
  if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) Fail();
}

Statement Database::Prepare(std::string_view sql) {
  auto found = cache_.find(std::string(sql));
  if (found == cache_.end()) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt,
                           nullptr) != SQLITE_OK) {
      Fail();
    }
    found = cache_.emplace(std::string(sql), stmt).first;
  }
  // Two live Statements with the same SQL share one compiled statement, so stepping or ending one
  // disturbs the other.
  return Statement(*this, found->second);
}

void Database::Control(std::string_view sql) {
  Statement statement = Prepare(sql);
  // Steps without CountStep, so the injected failure cannot strike a BEGIN, COMMIT or ROLLBACK.
  const int rc = sqlite3_step(statement.stmt_);
  if (rc != SQLITE_DONE && rc != SQLITE_ROW) Fail();
}

bool Database::InTransaction() const { return sqlite3_get_autocommit(db_) == 0; }

std::int64_t Database::LastInsertId() const { return sqlite3_last_insert_rowid(db_); }

int Database::Changes() const { return sqlite3_changes(db_); }

void Database::CountStep() {
  // A countdown of 3 lets two steps pass and fails the third, then rests at 0, where nothing is
  // injected.
  if (failCountdown_ > 0 && --failCountdown_ == 0) throw Error(SQLITE_IOERR, "disk I/O error (injected)");
}

Statement::Statement(Statement&& other) noexcept
    : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)) {}

Statement::~Statement() {
  if (stmt_ == nullptr) return;
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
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
  // SQLITE_TRANSIENT makes SQLite copy the text, so a temporary string may be bound.
  if (sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT) != SQLITE_OK) {
    db_->Fail();
  }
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

bool Statement::IsNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

std::int64_t Statement::Int(int column) const { return sqlite3_column_int64(stmt_, column); }

double Statement::Real(int column) const { return sqlite3_column_double(stmt_, column); }

std::string Statement::Text(int column) const {
  // The text is fetched before its size, as fetching may convert the value and change the byte
  // count.
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  return text != nullptr ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)))
                         : std::string();
}

Transaction::Transaction(Database& db) : db_(db), outermost_(!db.InTransaction()) {
  // IMMEDIATE takes the write lock at once, so a reader elsewhere cannot make the commit fail
  // half-way with a busy snapshot.
  db_.Control(outermost_ ? "BEGIN IMMEDIATE" : "SAVEPOINT record_operation");
}

Transaction::~Transaction() {
  if (!open_) return;
  // Some errors (a full disk, an I/O error) end the whole transaction by themselves; then there
  // is nothing left to roll back.
  if (!db_.InTransaction()) return;
  try {
    if (outermost_) {
      db_.Control("ROLLBACK");
    } else {
      // ROLLBACK TO undoes the changes but leaves the savepoint open; RELEASE removes it. Nested
      // savepoints share one name, and SQLite picks the innermost.
      db_.Control("ROLLBACK TO record_operation");
      db_.Control("RELEASE record_operation");
    }
  } catch (const Error&) {
    // Nothing more can be done here; SQLite rolls an unfinished transaction back at the latest
    // when the connection closes.
  }
}

void Transaction::Commit() {
  db_.Control(outermost_ ? "COMMIT" : "RELEASE record_operation");
  // Reached only on success: after a failed commit the destructor still rolls back.
  open_ = false;
}

}  // namespace dab::catalogue::db
