#pragma once
// A small Jet 3 (Access 97) database writer for tests: it writes the file a reader of Windows
// catalogues meets, with the structures such a file has on disk (the encrypted header page, the
// MSysObjects catalogue on page 2, a definition page per table, usage maps, data pages with rows
// of fixed and variable columns, NULL masks and the one-byte offsets with their jump tables for
// rows longer than 256 bytes). It writes no indexes and no long values: the reader never needs
// them. Texts are stored in code page 1252, as Jet 3 stores them.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace dab::test::jet3 {

enum class ColumnType : std::uint8_t {
  kInteger = 3,   // 16-bit
  kLong = 4,      // 32-bit
  kDateTime = 8,  // an OLE Automation date
  kText = 10,     // up to 255 characters
  kOle = 11,      // only NULL is written
};

struct Column {
  std::string name;
  ColumnType type = ColumnType::kLong;
  int textSize = 255;       // kText: the column's size in characters
  bool autoNumber = false;  // kLong: an AutoNumber column
};

// A value of a row: NULL, a whole number (kInteger, kLong), a date (kDateTime) or a text.
using Value = std::variant<std::monostate, std::int64_t, double, std::u16string>;
using Row = std::vector<Value>;

struct Table {
  std::string name;
  std::vector<Column> columns;
  std::vector<Row> rows;
  std::int32_t lastAutoNumber = 0;  // the AutoNumber counter kept in the definition page
};

class WriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The bytes of a Jet 3 database holding `tables` (user tables, in this order) and its
// MSysObjects. Throws WriteError when a value does not fit its column (a text over its size or
// outside code page 1252, a number out of range, a row too long for a page).
std::string WriteJet3Database(const std::vector<Table>& tables);

}  // namespace dab::test::jet3
