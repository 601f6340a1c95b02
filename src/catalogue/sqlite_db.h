#pragma once
// A thin RAII layer over the SQLite C API for the catalogue: one connection with a cache of
// prepared statements, a borrowed statement that resets itself, and a transaction that nests.
// Failures throw db::Error with SQLite's extended result code and its own message.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

namespace dab::catalogue::db {

class Error : public std::runtime_error {
 public:
  Error(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
  int code() const { return code_; }

 private:
  int code_;
};

class Statement;

class Database {
 public:
  enum class OpenMode { ReadWrite, ReadOnly, Create };

  // Opens `hostFile`. ReadWrite and ReadOnly need an existing file; Create makes it when missing.
  Database(const std::filesystem::path& hostFile, OpenMode mode);
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database();

  sqlite3* get() const { return db_; }
  // Runs SQL text that takes no parameters (schema, pragmas).
  void Exec(const char* sql);
  // Runs a cached transaction-control statement; never counted by the test hook.
  void Control(std::string_view sql);
  // A prepared statement for `sql`, prepared once per connection and reused.
  Statement Prepare(std::string_view sql);
  bool InTransaction() const;
  std::int64_t LastInsertId() const;
  int Changes() const;  // rows changed by the last statement
  [[noreturn]] void Fail() const;  // throws the connection's current error

  // Test hook: the `n`th statement step from now fails as a disk error would (0 switches it off).
  void FailStepAfter(int n) { failCountdown_ = n; }
  void CountStep();

 private:
  sqlite3* db_ = nullptr;
  std::unordered_map<std::string, sqlite3_stmt*> cache_;
  int failCountdown_ = 0;
};

// A prepared statement borrowed from the connection's cache: bindings are cleared and the
// statement reset when it goes away.
class Statement {
 public:
  Statement(Database& db, sqlite3_stmt* stmt) : db_(&db), stmt_(stmt) {}
  Statement(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement& operator=(Statement&&) = delete;
  ~Statement();

  // Parameters are numbered from 1.
  Statement& Bind(int index, std::int64_t value);
  Statement& Bind(int index, double value);
  Statement& Bind(int index, std::string_view text);
  Statement& BindNull(int index);
  // One step: true when a row is available, false when the statement is done.
  bool Step();
  void Run() {
    while (Step()) {
    }
  }

  bool IsNull(int column) const;
  std::int64_t Int(int column) const;
  double Real(int column) const;
  std::string Text(int column) const;

 private:
  friend class Database;
  Database* db_;
  sqlite3_stmt* stmt_;
};

// BEGIN IMMEDIATE ... COMMIT at the outermost level, a savepoint inside another transaction.
// Rolled back when it goes away without Commit, so a failing operation leaves nothing behind.
class Transaction {
 public:
  explicit Transaction(Database& db);
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();
  void Commit();

 private:
  Database& db_;
  bool outermost_;
  bool open_ = true;
};

}  // namespace dab::catalogue::db
