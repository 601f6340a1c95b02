#pragma once
// A thin RAII layer over the SQLite C API: a connection, a prepared statement, a transaction.
// Failures throw sqlite::Error with SQLite's extended result code and message.

#include <cstdint>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

struct sqlite3;
struct sqlite3_stmt;

namespace dab::sqlite {

class Error : public std::runtime_error {
 public:
  Error(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
  int code() const { return code_; }         // extended result code
  int primary() const { return code_ & 0xFF; }  // SQLITE_CORRUPT, SQLITE_BUSY, ...

 private:
  int code_;
};

class Database {
 public:
  Database() = default;
  // Opens an existing file (SQLITE_OPEN_READWRITE unless `flags` say otherwise).
  static Database Open(const std::filesystem::path& file, int flags);
  Database(Database&& other) noexcept;
  Database& operator=(Database&& other) noexcept;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  ~Database();

  explicit operator bool() const { return db_ != nullptr; }
  sqlite3* get() const { return db_; }
  void Exec(const char* sql);
  void SetBusyTimeout(int milliseconds);
  // Forgets the connection without closing it. A child process after fork() must not use or
  // close its parent's connection (closing could checkpoint and remove the parent's WAL file).
  void Abandon() { db_ = nullptr; }
  [[noreturn]] void Fail() const;  // throws the connection's current error

 private:
  explicit Database(sqlite3* db) : db_(db) {}
  sqlite3* db_ = nullptr;
};

class Statement {
 public:
  Statement(const Database& db, std::string_view sql);
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  Statement& Bind(int index, std::int64_t value);
  Statement& Bind(int index, std::string_view text);
  Statement& BindBlob(int index, std::span<const std::uint8_t> data);
  // Steps once: true when a row is available, false when done.
  bool Step();
  void Run() { while (Step()) {} }
  void Reset();

  std::int64_t Int(int column) const;
  std::string_view Text(int column) const;
  std::span<const std::uint8_t> Blob(int column) const;

 private:
  const Database& db_;
  sqlite3_stmt* stmt_ = nullptr;
};

// BEGIN (DEFERRED or IMMEDIATE) ... COMMIT; rolled back when it goes away uncommitted.
class Transaction {
 public:
  enum class Mode { Read, Write };
  Transaction(Database& db, Mode mode);
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction();
  void Commit();

 private:
  Database& db_;
  bool open_ = true;
};

}  // namespace dab::sqlite
