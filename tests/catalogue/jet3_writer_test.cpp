// The Jet 3 writer of the tests: what it writes is a Jet 3 file that mdbtools and the catalogue's
// own reader read back value for value, rows over several pages and long rows included.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "catalogue/jet_reader.h"
#include "catalogue/mdb_tools.h"
#include "platform/base/text.h"
#include "platform/time/filetime.h"
#include "test_support/jet3/jet3_writer.h"
#include "test_support/temp_home.h"

namespace dab::catalogue::test {
namespace {

using namespace dab::test::jet3;

// A table with every column type a catalogue has: 16- and 32-bit numbers at their limits, dates,
// texts of 1 to 255 characters (code page 1252 ones among them) and NULLs; 400 rows, so over
// many pages, long rows (with their jump tables) and short ones mixed.
Table Kinds() {
  Table table{"Kinds",
              {{"ID", ColumnType::kLong, 0, true},
               {"Small", ColumnType::kInteger},
               {"Big", ColumnType::kLong},
               {"When", ColumnType::kDateTime},
               {"Name", ColumnType::kText, 255},
               {"Version", ColumnType::kText, 32}},
              {},
              0};
  // Eight characters, each a single byte in code page 1252 though three lie outside ASCII. With at
  // most 195 dots added below, the name stays within 255.
  const std::u16string latin = u"Caf\u00e9 \u20ac \u00fc";
  for (int i = 1; i <= 400; ++i) {
    // The formulas spread values without leaving the column ranges: for i = 1 Small is 331 - 32768
    // = -32437, and for i = 400 Big is 2147483600 - 2147483647 = -47. The date fractions are
    // multiples of 1/32 day, or 45 minutes, which a double holds exactly and which fall on whole
    // seconds.
    Row row = {std::int64_t{i}, std::int64_t{(i * 331) % 65536 - 32768}, std::int64_t{i * 5368709LL - 2147483647LL},
               44927.0 + i + (i % 32) / 32.0, std::u16string(1 + (i * 37) % 255, u'n'),
               std::u16string(1 + i % 32, u'v')};
    // These three replacements overlap on purpose of the divisors: row 385 is a multiple of 5, 7
    // and 11, so it has a Latin name and NULL in its other four columns after the ID.
    if (i % 5 == 0) row[4] = latin + std::u16string(i % 200, u'.');
    if (i % 7 == 0) row[5] = std::monostate{};
    if (i % 11 == 0) row[1] = row[2] = row[3] = std::monostate{};
    table.rows.push_back(std::move(row));
  }
  // The lower limits together with the longest texts; the date 0.0 is a real value that must not
  // turn into NULL.
  table.rows.push_back({std::int64_t{401}, std::int64_t{-32768}, std::int64_t{INT32_MIN}, 0.0,
                        std::u16string(255, u'z'), std::u16string(32, u'w')});
  table.rows.push_back({std::int64_t{402}, std::int64_t{32767}, std::int64_t{INT32_MAX}, std::monostate{},
                        std::monostate{}, std::monostate{}});
  // A reader that took the greatest ID for the counter would give 402 instead.
  table.lastAutoNumber = 405;  // the last three rows were deleted
  return table;
}

// Only for a value that holds text; std::get throws for a number, a date or a NULL.
std::string Utf8(const Value& value) { return text::ToUtf8Lossy(std::get<std::u16string>(value)); }

// Day 44928 and 1/32, the date of the first row, becomes 2023-01-02 00:45:00.
std::string DateText(double date) {
  SYSTEMTIME st{};
  time::VariantTimeToSystemTime(date, &st);
  char text[64];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute,
                st.wSecond);
  return text;
}

// What mdb-export prints for the table: texts and dates quoted, NULL as nothing.
std::string ExpectedCsv(const Table& table) {
  std::string csv;
  for (std::size_t c = 0; c < table.columns.size(); ++c) csv += (c ? "," : "") + table.columns[c].name;
  csv += "\n";
  for (const Row& row : table.rows) {
    for (std::size_t c = 0; c < row.size(); ++c) {
      if (c) csv += ",";
      // A value matches one of the three tests or, being NULL, none, which leaves nothing between
      // the commas: row 402 ends as 402,32767,2147483647,,, in the text. Quotes inside texts are
      // not doubled, so the table must hold none.
      if (const auto* whole = std::get_if<std::int64_t>(&row[c])) csv += std::to_string(*whole);
      if (const auto* date = std::get_if<double>(&row[c])) csv += "\"" + DateText(*date) + "\"";
      if (std::holds_alternative<std::u16string>(row[c])) csv += "\"" + Utf8(row[c]) + "\"";
    }
    csv += "\n";
  }
  return csv;
}

class Jet3WriterTest : public ::testing::Test {
 protected:
  std::filesystem::path Write(const std::vector<Table>& tables) {
    const auto file = dir_.path() / "written.mdb";
    // The stream is a temporary, closed at the end of this statement, so the file is complete when
    // its path is returned. The name is fixed: a second call in one test replaces the first file.
    std::ofstream(file, std::ios::binary) << WriteJet3Database(tables);
    return file;
  }
  dab::test::TempDir dir_;
};

TEST_F(Jet3WriterTest, MdbExportReadsEveryValueOfEveryRow) {
  const Table kinds = Kinds();
  const auto file = Write({kinds});
  // Jet 3 pages are 2048 bytes long, so this asks for more than 20 of them.
  EXPECT_GT(std::filesystem::file_size(file), 20u * 2048) << "the rows fill many pages";
  const auto csv = MdbExport(file, "Kinds");
  if (!csv) GTEST_SKIP() << "mdbtools (mdb-export) is not installed";
  EXPECT_EQ(*csv, ExpectedCsv(kinds));
}

TEST_F(Jet3WriterTest, TheCataloguesReaderGetsEveryValueBitForBitAndTheCounter) {
  const Table kinds = Kinds();
  Table empty{"Empty", {{"ID", ColumnType::kLong, 0, true}, {"Text", ColumnType::kText, 10}}, {}, 0};
  JetDatabase jet(Write({empty, kinds}));
  EXPECT_EQ(jet.TableNames(), (std::vector<std::string>{"Empty", "Kinds"}));
  // Asked for in lower case: table names match regardless of case, and a table without rows gives
  // an empty list, not an error.
  EXPECT_EQ(jet.ReadTable("empty", {"ID"}), std::vector<JetRow>{});
  const auto rows = jet.ReadTable("Kinds", {"ID", "Small", "Big", "When", "Name", "Version"});
  // The loop below indexes the expected rows by the same number, so a different count has to end
  // the test here.
  ASSERT_EQ(rows.size(), kinds.rows.size());
  for (std::size_t r = 0; r < rows.size(); ++r) {
    SCOPED_TRACE(r);
    const Row& expected = kinds.rows[r];
    JetRow row;
    for (const Value& value : expected) {
      if (const auto* text = std::get_if<std::u16string>(&value)) {
        // The reader gives texts as UTF-8 while the writer takes UTF-16; numbers, dates and NULLs
        // are compared as they are.
        row.emplace_back(text::ToUtf8Lossy(*text));
      } else if (const auto* whole = std::get_if<std::int64_t>(&value)) {
        row.emplace_back(*whole);
      } else if (const auto* date = std::get_if<double>(&value)) {
        row.emplace_back(*date);
      } else {
        row.emplace_back(std::monostate{});
      }
    }
    EXPECT_EQ(rows[r], row);
  }
  EXPECT_EQ(jet.LastAutoNumber("Kinds"), 405);
  EXPECT_EQ(jet.LastAutoNumber("Empty"), 0);
}

TEST_F(Jet3WriterTest, ValuesThatDoNotFitAreRefused) {
  // One table with one column and one row, so the value is the only thing that can be refused.
  const auto write = [](Value value, ColumnType type, int size) {
    Table table{"T", {{"C", type, size}}, {{std::move(value)}}, 0};
    WriteJet3Database({table});
  };
  EXPECT_THROW(write(std::u16string(11, u'x'), ColumnType::kText, 10), WriteError);
  // An empty text is refused, not stored as NULL; a row without a text has to say so with
  // std::monostate.
  EXPECT_THROW(write(std::u16string(u""), ColumnType::kText, 10), WriteError);
  // This character has no place in code page 1252, and it is refused instead of being replaced.
  EXPECT_THROW(write(std::u16string(u"\u4e2d"), ColumnType::kText, 10), WriteError);
  EXPECT_THROW(write(std::int64_t{32768}, ColumnType::kInteger, 0), WriteError);
  EXPECT_THROW(write(std::int64_t{1LL << 31}, ColumnType::kLong, 0), WriteError);
  // A fraction in a whole-number column is refused, not rounded.
  EXPECT_THROW(write(1.5, ColumnType::kLong, 0), WriteError);
}

}  // namespace
}  // namespace dab::catalogue::test
