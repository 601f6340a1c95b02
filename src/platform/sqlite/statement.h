#pragma once
// A prepared statement borrowed from its connection's cache (Database::Prepare). When it goes
// away it is reset and its bindings cleared, so it holds no lock and is ready for the next use.

#include <cstdint>
#include <span>
#include <string_view>

struct sqlite3_stmt;

namespace dab::sqlite {

class Database;

class Statement {
 public:
  Statement(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement& operator=(Statement&&) = delete;
  ~Statement();

  // Parameters are numbered from 1. Failures throw sqlite::Error.
  Statement& Bind(int index, std::int64_t value);
  Statement& Bind(int index, double value);
  Statement& Bind(int index, std::string_view text);
  Statement& BindBlob(int index, std::span<const std::uint8_t> data);
  Statement& BindNull(int index);
  // One step: true when a row is available, false when the statement is done.
  bool Step();
  void Run() {
    while (Step()) {
    }
  }
  // Back to the start with no bindings, to run the statement again.
  void Reset();

  // Column values of the current row, numbered from 0. Texts and blobs stay valid until the
  // next step or reset.
  bool IsNull(int column) const;
  std::int64_t Int(int column) const;
  double Real(int column) const;
  std::string_view Text(int column) const;
  std::span<const std::uint8_t> Blob(int column) const;

 private:
  friend class Database;
  // `borrowed` is the cache's in-use mark, cleared when the statement goes away; without one the
  // statement is this object's own and is finalized.
  Statement(Database& db, sqlite3_stmt* stmt, bool* borrowed) : db_(&db), stmt_(stmt), borrowed_(borrowed) {}

  Database* db_;
  sqlite3_stmt* stmt_;
  bool* borrowed_;
};

}  // namespace dab::sqlite
