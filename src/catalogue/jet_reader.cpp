/*
 * Reads tables of a Jet database through libmdb into rows of typed values. The constructor opens
 * the file, checks its length against the page size and loads the table list that TableNames and
 * LastAutoNumber walk. ReadTable takes numbers straight from the library's page buffer and other
 * columns as text through bound buffers; both are overwritten as reading goes on, so each row is
 * copied out before the next fetch. A table whose row count differs from its definition is refused
 * as a whole.
 */
#include "catalogue/jet_reader.h"

#include <strings.h>

#include <system_error>

#include <mdbtools.h>

namespace dab::catalogue {
namespace {

// Frees the table definition through the library on every way out of ReadTable, including the
// throws.
struct TableDeleter {
  void operator()(MdbTableDef* table) const { mdb_free_tabledef(table); }
};
using TablePtr = std::unique_ptr<MdbTableDef, TableDeleter>;

// The offset of a table's AutoNumber counter in its definition page.
constexpr int kAutoNumberOffset = 16;

// The column's position (from 1, as the library binds columns), 0 when there is none.
int ColumnNamed(MdbTableDef* table, const std::string& name) {
  for (unsigned i = 0; i < table->num_cols; ++i) {
    auto* column = static_cast<MdbColumn*>(g_ptr_array_index(table->columns, i));
    // Case is ignored, so "ID" finds a column named "Id"; the first match wins.
    if (strcasecmp(column->name, name.c_str()) == 0) return static_cast<int>(i) + 1;
  }
  return 0;
}

// Bytes a number takes on the page; 0 marks a type that is read as text instead, which is what
// IsNumber tests. A type added here also needs a case in NumberValue, whose default reads eight
// bytes as a double.
int ValueSize(int type) {
  switch (type) {
    case MDB_BYTE: return 1;
    case MDB_INT: return 2;
    case MDB_LONGINT:
    case MDB_FLOAT: return 4;
    case MDB_DOUBLE:
    case MDB_DATETIME: return 8;
    default: return 0;
  }
}

bool IsNumber(int type) { return ValueSize(type) != 0; }

// The current row's value of a column read straight from the page, so that numbers and dates
// keep every bit (the library's text form of a date is rounded). A value that does not lie
// within the page (a damaged row) is refused.
JetValue NumberValue(MdbHandle* mdb, const MdbColumn* column) {
  // Length 0 means no value. It has to be handled before the bounds check, which would refuse it
  // as shorter than its type.
  if (column->cur_value_len == 0) return std::monostate{};
  const int start = column->cur_value_start;
  const int size = ValueSize(column->col_type);
  // A value may end exactly at the page's end: on a page of 2048 bytes a double may start at 2040
  // but not at 2041.
  if (start < 0 || column->cur_value_len < size || start + size > static_cast<int>(mdb->fmt->pg_size))
    throw JetError(std::string("a value of the column ") + column->name + " lies outside its page");
  switch (column->col_type) {
    case MDB_BYTE:
      return std::int64_t{mdb->pg_buf[start]};
    case MDB_INT:
      // The cast makes the value signed before it is widened, so the bytes FF FF give -1 and not
      // 65535.
      return std::int64_t{static_cast<std::int16_t>(mdb_get_int16(mdb->pg_buf, start))};
    case MDB_LONGINT:
      return std::int64_t{static_cast<std::int32_t>(mdb_get_int32(mdb->pg_buf, start))};
    case MDB_FLOAT:
      return static_cast<double>(mdb_get_single(mdb->pg_buf, start));
    // Doubles and dates remain; a date is passed on as the double that Jet stores.
    default:
      return mdb_get_double(mdb->pg_buf, start);
  }
}

}  // namespace

struct JetDatabase::Handle {
  MdbHandle* mdb = nullptr;
};

JetDatabase::JetDatabase(const std::filesystem::path& file) : handle_(std::make_unique<Handle>()) {
  handle_->mdb = mdb_open(file.c_str(), MDB_NOFLAGS);
  if (handle_->mdb == nullptr) throw JetError("it cannot be read as a Jet database");
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(file, error);
  // With pages of 2048 bytes, a file of 5000 bytes leaves 904 over and is refused. The check is
  // skipped when the size cannot be determined.
  if (!error && size % static_cast<std::uintmax_t>(handle_->mdb->fmt->pg_size) != 0) {
    // The destructor does not run when the constructor throws, and Handle does not close the
    // database itself, so each failure from here on must close it by hand.
    mdb_close(handle_->mdb);
    handle_->mdb = nullptr;
    throw JetError("the file is cut short (" + std::to_string(size) + " bytes is no whole number of pages)");
  }
  if (mdb_read_catalog(handle_->mdb, MDB_TABLE) == nullptr) {
    mdb_close(handle_->mdb);
    handle_->mdb = nullptr;
    throw JetError("the table list of the Jet database cannot be read");
  }
}

JetDatabase::~JetDatabase() {
  if (handle_ && handle_->mdb != nullptr) mdb_close(handle_->mdb);
}

std::vector<std::string> JetDatabase::TableNames() {
  std::vector<std::string> names;
  for (unsigned i = 0; i < handle_->mdb->num_catalog; ++i) {
    auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(handle_->mdb->catalog, i));
    const std::string tableName = entry->object_name;
    // Searching backwards from position 0 tests the prefix alone: names that begin with "MSys"
    // belong to Jet's own system tables and are left out.
    if (entry->object_type == MDB_TABLE && tableName.rfind("MSys", 0) != 0) names.push_back(tableName);
  }
  return names;
}

std::vector<JetRow> JetDatabase::ReadTable(const std::string& name, const std::vector<std::string>& columns) {
  // The library takes a pointer to non-const characters, so it gets a copy of the name.
  std::string tableName = name;
  TablePtr table(mdb_read_table_by_name(handle_->mdb, tableName.data(), MDB_TABLE));
  if (!table) throw JetError("the table " + name + " is missing");
  if (mdb_read_columns(table.get()) == nullptr) throw JetError("the columns of " + name + " cannot be read");
  mdb_rewind_table(table.get());

  std::vector<MdbColumn*> wanted;
  // Both vectors get their full size before any binding: the library keeps the addresses it is
  // given and each fetch writes through them, so resizing either one later would leave it writing
  // to freed memory.
  std::vector<std::vector<char>> texts(columns.size());
  std::vector<int> lengths(columns.size());
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const int position = ColumnNamed(table.get(), columns[i]);
    if (position == 0) throw JetError("the table " + name + " has no column " + columns[i]);
    auto* column = static_cast<MdbColumn*>(g_ptr_array_index(table->columns, position - 1));
    // Number columns stay unbound; NumberValue finds them by the position and length that the
    // fetch leaves in the column.
    if (!IsNumber(column->col_type)) {
      texts[i].assign(handle_->mdb->bind_size + 1, '\0');
      mdb_bind_column(table.get(), position, texts[i].data(), &lengths[i]);
    }
    wanted.push_back(column);
  }

  std::vector<JetRow> rows;
  while (mdb_fetch_row(table.get())) {
    JetRow row;
    for (std::size_t i = 0; i < wanted.size(); ++i) {
      if (IsNumber(wanted[i]->col_type)) {
        row.push_back(NumberValue(handle_->mdb, wanted[i]));
      } else if (wanted[i]->cur_value_len == 0) {
        row.emplace_back(std::monostate{});
      } else {
        // The reported length is held between 0 and bind_size, so the string never takes in bytes
        // from beyond the buffer.
        const auto length = static_cast<std::size_t>(std::max(0, lengths[i]));
        row.emplace_back(std::string(texts[i].data(), std::min(length, texts[i].size() - 1)));
      }
    }
    rows.push_back(std::move(row));
  }
  // The definition keeps the table's row count: rows on pages that are gone or damaged show as
  // fewer rows, and a table read only in part is no table to migrate.
  if (rows.size() != table->num_rows) {
    throw JetError("the table " + name + " holds " + std::to_string(table->num_rows) + " rows, of which " +
                   std::to_string(rows.size()) + " can be read");
  }
  return rows;
}

std::int32_t JetDatabase::LastAutoNumber(const std::string& name) {
  for (unsigned i = 0; i < handle_->mdb->num_catalog; ++i) {
    auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(handle_->mdb->catalog, i));
    if (entry->object_type != MDB_TABLE || strcasecmp(entry->object_name, name.c_str()) != 0) continue;
    // Reading the definition page replaces the contents of pg_buf. Its first byte must mark it as
    // a table page, or the four bytes at the offset would be no counter; the answer is then 0, as
    // for a table that is not found.
    if (mdb_read_pg(handle_->mdb, entry->table_pg) <= 0 || handle_->mdb->pg_buf[0] != MDB_PAGE_TABLE) return 0;
    return static_cast<std::int32_t>(mdb_get_int32(handle_->mdb->pg_buf, kAutoNumberOffset));
  }
  return 0;
}

}  // namespace dab::catalogue
