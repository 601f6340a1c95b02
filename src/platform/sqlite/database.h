#pragma once
// One SQLite connection with a cache of prepared statements. Failures throw sqlite::Error with
// SQLite's extended result code and its own message.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <functional>
#include <unordered_map>

#include "platform/sqlite/error.h"
#include "platform/sqlite/statement.h"

struct sqlite3;
struct sqlite3_stmt;

namespace dab::sqlite {

class Database {
 public:
  enum class OpenMode { ReadWrite, ReadOnly, Create };

  Database() = default;  // no connection
  // Opens `file`. ReadWrite and ReadOnly need an existing file; Create makes it when missing.
  static Database Open(const std::filesystem::path& file, OpenMode mode);
  Database(Database&& other) noexcept;
  Database& operator=(Database&& other) noexcept;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database();

  explicit operator bool() const { return db_ != nullptr; }
  // Runs SQL text that takes no parameters (schema, pragmas); it may hold several statements.
  void Exec(const char* sql);
  // Runs a cached transaction-control statement; never counted by the test hook.
  void Control(std::string_view sql);
  // A prepared statement for `sql`, prepared once per connection and reused. While the cached
  // one is borrowed, another borrower of the same text gets a statement of its own.
  Statement Prepare(std::string_view sql);
  void SetBusyTimeout(int milliseconds);
  // `hook` runs just before each commit of this connection (not a savepoint's release); when it
  // answers false the commit becomes a rollback and fails (SQLITE_CONSTRAINT_COMMITHOOK). It must
  // not use the connection.
  void SetCommitHook(bool (*hook)());
  bool InTransaction() const;
  std::int64_t LastInsertId() const;
  int Changes() const;  // rows changed by the last statement
  // Rows changed through this connection since it was opened (rolled-back ones included).
  std::int64_t TotalChanges() const;
  // SQLite's data version: it differs from the last value read on this connection whenever
  // another connection (of this process or another) has committed a change since.
  std::int64_t DataVersion();
  [[noreturn]] void Fail() const;  // throws the connection's current error

  // Forgets the connection without closing it. A child process after fork() must not use or
  // close its parent's connection (closing could checkpoint and remove the parent's WAL file).
  void Abandon();

  // Test hook: the `n`th statement step from now fails as a disk error would (0 switches it off).
  void FailStepAfter(int n) { failCountdown_ = n; }

  // Changes whenever what a reader may have learnt about the database's rows can have stopped
  // holding: an outermost transaction begins (another connection may have written since the
  // last one), a transaction or savepoint is rolled back or ends without its commit, or SQL text
  // is run through Exec. A value kept while this stays the same, inside one transaction, is
  // still true. (Transaction reports the first three.)
  std::uint64_t StateSerial() const { return stateSerial_; }
  void NoteStateChange() { ++stateSerial_; }

 private:
  friend class Statement;
  struct Cached {
    sqlite3_stmt* stmt;
    bool borrowed;
  };

  explicit Database(sqlite3* db) : db_(db) {}
  sqlite3_stmt* Compile(std::string_view sql) const;
  void CountStep();

  // Looked up by the text without copying it (the texts are long; one look-up per statement run).
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
  };
  sqlite3* db_ = nullptr;
  std::unordered_map<std::string, Cached, TextHash, std::equal_to<>> cache_;
  int failCountdown_ = 0;
  std::uint64_t stateSerial_ = 0;
};

}  // namespace dab::sqlite
