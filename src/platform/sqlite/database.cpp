/*
 * Opens a SQLite connection and hands out prepared statements from a cache keyed by their SQL
 * text. The first Prepare of a text compiles it; later calls lend out the same statement, or a
 * separate one while it is still in use. SQLite failures are turned into exceptions, mostly
 * through Fail, which reads the connection's current error. The connection owns the cached
 * statements, so closing, moving or abandoning it deals with both together.
 */
#include "platform/sqlite/database.h"

#include <sqlite3.h>

#include <utility>

namespace dab::sqlite {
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

Database Database::Open(const std::filesystem::path& file, OpenMode mode) {
  sqlite3* db = nullptr;
  // SQLite takes file names in UTF-8, on Windows too.
  const std::u8string name = file.u8string();
  const int rc = sqlite3_open_v2(reinterpret_cast<const char*>(name.c_str()), &db, OpenFlags(mode), nullptr);
  // A failed open can still yield a handle, which holds the more precise error and must be closed.
  // Message and code are therefore copied out first; without a handle, only rc is left to report.
  if (rc != SQLITE_OK) {
    const std::string message = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    const int code = db != nullptr ? sqlite3_extended_errcode(db) : rc;
    sqlite3_close_v2(db);
    throw Error(code, message);
  }
  sqlite3_extended_result_codes(db, 1);
  return Database(db);
}

Database::Database(Database&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      cache_(std::exchange(other.cache_, {})),
      failCountdown_(std::exchange(other.failCountdown_, 0)),
      stateSerial_(other.stateSerial_) {}

// Swapping hands the old connection to `other`, which closes it when it goes.
Database& Database::operator=(Database&& other) noexcept {
  std::swap(db_, other.db_);
  std::swap(cache_, other.cache_);
  std::swap(failCountdown_, other.failCountdown_);
  std::swap(stateSerial_, other.stateSerial_);
  ++stateSerial_;
  return *this;
}

Database::~Database() {
  if (db_ == nullptr) return;
  // Statements go first: sqlite3_close_v2 would otherwise keep the connection alive until the last
  // one is finalized.
  for (auto& [sql, cached] : cache_) sqlite3_finalize(cached.stmt);
  sqlite3_close_v2(db_);
}

void Database::Abandon() {
  db_ = nullptr;
  cache_.clear();  // the statements belong to the abandoned connection: never finalized here
}

void Database::Fail() const { throw Error(sqlite3_extended_errcode(db_), sqlite3_errmsg(db_)); }

void Database::Exec(const char* sql) {
  // Noted before running, so the serial moves even when a later statement in the text fails after
  // earlier ones took effect.
  NoteStateChange();
  if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK) Fail();
}

sqlite3_stmt* Database::Compile(std::string_view sql) const {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) !=
      SQLITE_OK) {
    Fail();
  }
  return stmt;
}

Statement Database::Prepare(std::string_view sql) {
  auto found = cache_.find(sql);
  // Compile throws before anything is inserted, so a text that fails to compile leaves no cache
  // entry.
  if (found == cache_.end()) found = cache_.emplace(std::string(sql), Cached{Compile(sql), false}).first;
  // The same text used again while the first user still steps it (a nested query).
  if (found->second.borrowed) return Statement(*this, Compile(sql), nullptr);
  found->second.borrowed = true;
  // The pointer to the mark survives later insertions, because unordered_map never moves its
  // elements when it rehashes.
  return Statement(*this, found->second.stmt, &found->second.borrowed);
}

void Database::Control(std::string_view sql) {
  Statement statement = Prepare(sql);
  // Stepped directly rather than through Statement::Step, to stay out of the failure countdown.
  const int rc = sqlite3_step(statement.stmt_);
  if (rc != SQLITE_DONE && rc != SQLITE_ROW) Fail();
}

void Database::SetBusyTimeout(int milliseconds) { sqlite3_busy_timeout(db_, milliseconds); }

void Database::SetCommitHook(bool (*hook)()) {
  if (hook == nullptr) {
    sqlite3_commit_hook(db_, nullptr, nullptr);
    return;
  }
  // SQLite reads a nonzero result as a refusal, so the hook's true becomes 0. The function pointer
  // itself travels as the context.
  sqlite3_commit_hook(
      db_, [](void* context) { return reinterpret_cast<bool (*)()>(context)() ? 0 : 1; },
      reinterpret_cast<void*>(hook));
}

bool Database::InTransaction() const { return sqlite3_get_autocommit(db_) == 0; }

std::int64_t Database::LastInsertId() const { return sqlite3_last_insert_rowid(db_); }

int Database::Changes() const { return sqlite3_changes(db_); }

std::int64_t Database::TotalChanges() const { return sqlite3_total_changes64(db_); }

std::int64_t Database::DataVersion() {
  Statement version = Prepare("PRAGMA data_version");
  version.Step();
  return version.Int(0);
}

void Database::CountStep() {
  // With a countdown of 3, two calls pass and the third throws; it then rests at 0, so later calls
  // pass again.
  if (failCountdown_ > 0 && --failCountdown_ == 0) throw Error(SQLITE_IOERR, "disk I/O error (injected)");
}

}  // namespace dab::sqlite
