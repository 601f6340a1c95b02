#pragma once
// Reading tables of a Jet 3/4 database (an Access .mdb file) through libmdb, in this process.
// A damaged file can make libmdb spin or grow without end: outside input is read through the
// bounded reader (jet_catalogue_reader.h), which runs this in a child process.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace dab::catalogue {

class JetError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A value of a row: no value, a whole number, a floating-point number (dates are OLE dates) or
// text (UTF-8).
using JetValue = std::variant<std::monostate, std::int64_t, double, std::string>;
using JetRow = std::vector<JetValue>;

class JetDatabase {
 public:
  // Opens the file read-only; throws JetError when it is not a Jet database that can be read.
  explicit JetDatabase(const std::filesystem::path& file);
  JetDatabase(const JetDatabase&) = delete;
  JetDatabase& operator=(const JetDatabase&) = delete;
  ~JetDatabase();

  std::vector<std::string> TableNames();
  // Every row of `table` with the named columns in the order given (names compare regardless
  // of case). Throws JetError when the table or a column is missing.
  std::vector<JetRow> ReadTable(const std::string& table, const std::vector<std::string>& columns);
  // The table's AutoNumber counter: the last number it handed out (0 when it has none).
  std::int32_t LastAutoNumber(const std::string& table);

 private:
  struct Handle;
  std::unique_ptr<Handle> handle_;
};

}  // namespace dab::catalogue
