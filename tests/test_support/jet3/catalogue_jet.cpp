/*
 * Reads an SQLite catalogue into the writer's Table model and can put Jet 3 bytes made from it in
 * its place on disk. The table definitions here drive both sides: their names build the SELECT
 * statements, and their column types choose how an SQLite value becomes a Value. Data runs from
 * the empty definitions through Reader, which supplies rows and ID counters, to WriteJet3Database,
 * whose result replaces the source file.
 */
#include "test_support/jet3/catalogue_jet.h"

#include <sqlite3.h>

#include <fstream>
#include <map>
#include <string>

namespace dab::test::jet3 {
namespace {

constexpr const char* kLookupTables[] = {"TBackupLocation", "TDriveID", "TFilename", "TFilePath", "TFileType"};

// The text column takes the table's name without its first letter, so TFilename gets a column
// Filename. It must match the SQLite column, as Rows selects by this name.
Table LookupTable(const std::string& name) {
  return {name,
          {{"ID", ColumnType::kLong, 0, true}, {name.substr(1), ColumnType::kText, 255}, {"RefCount", ColumnType::kLong}},
          {},
          0};
}

// Column order matters: Rows selects in this order and EncodeRow matches values to columns by
// position. Only DevVer is variable; the other eleven take 42 bytes in the fixed area.
Table DetailsTable() {
  return {"TFileDetails",
          {{"ID", ColumnType::kLong, 0, true},
           {"Filename", ColumnType::kLong},
           {"BackupLocation", ColumnType::kLong},
           {"DriveLetter", ColumnType::kInteger},
           {"DriveID", ColumnType::kInteger},
           {"FilePath", ColumnType::kLong},
           {"FileDate", ColumnType::kDateTime},
           {"ArchiveLevel", ColumnType::kInteger},
           {"FileSize", ColumnType::kLong},
           {"EPOCFileType", ColumnType::kLong},
           {"CheckSum", ColumnType::kLong},
           {"DevVer", ColumnType::kText, 32}},
          {},
          0};
}

std::u16string Utf16(const unsigned char* utf8) {
  // Catalogue texts of the tests are Latin-1 at most: a small UTF-8 decoder does.
  std::u16string text;
  for (const unsigned char* p = utf8; *p != 0;) {
    char32_t c = *p++;
    if (c >= 0xC0 && c < 0xE0) {
      // The bytes C3 A9 give (3 << 6) | 0x29 = 0xE9.
      c = ((c & 0x1F) << 6) | (*p++ & 0x3F);
    } else if (c >= 0xE0 && c < 0xF0) {
      c = ((c & 0x0F) << 12) | ((p[0] & 0x3F) << 6) | (p[1] & 0x3F);
      p += 2;
    }
    text.push_back(static_cast<char16_t>(c));
  }
  return text;
}

class Reader {
 public:
  explicit Reader(const std::filesystem::path& file) {
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK)
      throw WriteError("cannot open the catalogue " + file.string());
  }
  ~Reader() { sqlite3_close(db_); }
  Reader(const Reader&) = delete;
  Reader& operator=(const Reader&) = delete;

  // Every row of `table`, the given columns in order; a text column comes back as a text.
  std::vector<Row> Rows(const std::string& table, const std::vector<Column>& columns) {
    std::string sql = "SELECT ";
    // Brackets quote the names as SQL identifiers. Result column c is columns[c], which the loop
    // below relies on.
    for (std::size_t c = 0; c < columns.size(); ++c) sql += (c ? ", [" : "[") + columns[c].name + "]";
    sql += " FROM [" + table + "] ORDER BY ID";
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
      throw WriteError(std::string("cannot read ") + table + ": " + sqlite3_errmsg(db_));
    std::vector<Row> rows;
    while (sqlite3_step(statement) == SQLITE_ROW) {
      Row row;
      for (std::size_t c = 0; c < columns.size(); ++c) {
        const int column = static_cast<int>(c);
        // The type is asked for before a value is fetched, because SQLite leaves it undefined
        // after a conversion.
        if (sqlite3_column_type(statement, column) == SQLITE_NULL) {
          row.emplace_back(std::monostate{});
        } else if (columns[c].type == ColumnType::kText) {
          row.emplace_back(Utf16(sqlite3_column_text(statement, column)));
        } else if (columns[c].type == ColumnType::kDateTime) {
          row.emplace_back(sqlite3_column_double(statement, column));
        } else {
          row.emplace_back(static_cast<std::int64_t>(sqlite3_column_int64(statement, column)));
        }
      }
      rows.push_back(std::move(row));
    }
    // sqlite3_close refuses a connection with open statements, so this one must go before the
    // Reader does.
    sqlite3_finalize(statement);
    return rows;
  }

  std::map<std::string, std::int32_t> Counters() {
    std::map<std::string, std::int32_t> counters;
    sqlite3_stmt* statement = nullptr;
    // SQLite creates sqlite_sequence only with the first AUTOINCREMENT table. Without it the
    // prepare fails, the map stays empty, and finalizing the null statement does nothing.
    if (sqlite3_prepare_v2(db_, "SELECT name, seq FROM sqlite_sequence", -1, &statement, nullptr) == SQLITE_OK) {
      while (sqlite3_step(statement) == SQLITE_ROW)
        counters[reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))] = sqlite3_column_int(statement, 1);
    }
    sqlite3_finalize(statement);
    return counters;
  }

 private:
  sqlite3* db_ = nullptr;
};

}  // namespace

std::vector<Table> EmptyCatalogueTables() {
  std::vector<Table> tables = {DetailsTable()};
  for (const char* name : kLookupTables) tables.push_back(LookupTable(name));
  return tables;
}

std::vector<Table> CatalogueTablesOf(const std::filesystem::path& file) {
  Reader reader(file);
  std::vector<Table> tables = EmptyCatalogueTables();
  const auto counters = reader.Counters();
  for (Table& table : tables) {
    table.rows = reader.Rows(table.name, table.columns);
    // A table without a counter keeps lastAutoNumber at 0.
    if (auto found = counters.find(table.name); found != counters.end()) table.lastAutoNumber = found->second;
  }
  return tables;
}

void ConvertCatalogueToJet(const std::filesystem::path& file) {
  // The Reader inside CatalogueTablesOf has closed its connection by the time this returns. A
  // WriteError here leaves the catalogue untouched, as nothing has been removed yet.
  const std::string jet = WriteJet3Database(CatalogueTablesOf(file));
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(file.string() + suffix);
  std::ofstream out(file, std::ios::binary);
  out << jet;
  if (!out) throw WriteError("cannot write " + file.string());
}

}  // namespace dab::test::jet3
