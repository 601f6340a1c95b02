/*
 * Builds a complete Jet 3 database in memory as a sequence of 2048-byte pages and returns it as a
 * string. WriteJet3Database puts a generated MSysObjects table before the user tables, encodes the
 * rows and packs them into pages, then numbers the pages, since usage maps and definition pages
 * refer to others by number. LayoutOf decides where a value sits in a row; EncodeRow and
 * DefinitionPage both use it, so rows agree with the definitions that describe them. A value that
 * breaks its column's rules ends the run with a WriteError before any bytes are returned.
 */
#include "test_support/jet3/jet3_writer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

namespace dab::test::jet3 {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kPageSize = 2048;
constexpr std::uint8_t kPageDefinition = 0x00;
constexpr std::uint8_t kPageData = 0x01;
constexpr std::uint8_t kPageTableDefinition = 0x02;
constexpr std::size_t kDataPageHeader = 10;  // type, 1, free space, definition page, row count
// Row numbers must fit one byte, because a usage-map pointer is page << 8 | row.
constexpr std::size_t kMaxRowsPerPage = 255;
constexpr std::uint32_t kMsysObjectsPage = 2;
constexpr std::uint32_t kTablesContainer = 0x0F000001;
// Kept as a negative number: ValueBytes checks kLong against the signed 32-bit range and would
// reject 0x80000002 as a positive value.
constexpr std::int32_t kSystemObjectFlags = static_cast<std::int32_t>(0x80000002u);
constexpr std::uint8_t kUserTable = 0x4E;
constexpr std::uint8_t kSystemTable = 0x53;
constexpr std::uint16_t kGeneralSortOrder = 0x0409;
constexpr std::uint16_t kCodePage1252 = 1252;
// Column flags: a fixed-length column, one that may be NULL, an AutoNumber.
constexpr std::uint8_t kColumnFixed = 0x01;
constexpr std::uint8_t kColumnNullable = 0x02;
constexpr std::uint8_t kColumnAutoNumber = 0x04;
// The header page from offset 0x18 is RC4-encrypted with this key, for 126 bytes.
constexpr std::array<std::uint8_t, 4> kHeaderKey = {0xC7, 0xDA, 0x39, 0x6B};
constexpr std::size_t kHeaderCipherStart = 0x18;
constexpr std::size_t kHeaderCipherLength = 126;

void Put16(Bytes& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void Append32(Bytes& b, std::uint32_t v) {
  b.resize(b.size() + 4);
  Put32(b, b.size() - 4, v);
}

// RC4, XORed in place: the key shuffles the state, then each data byte takes one keystream byte.
// The state is rebuilt on each call, so a second call with the same key undoes the first. The key
// must not be empty, as its size is a divisor.
void Rc4(std::span<const std::uint8_t> key, std::uint8_t* data, std::size_t length) {
  std::array<std::uint8_t, 256> s{};
  for (int i = 0; i < 256; ++i) s[i] = static_cast<std::uint8_t>(i);
  for (int i = 0, j = 0; i < 256; ++i) {
    j = (j + s[i] + key[i % key.size()]) & 0xFF;
    std::swap(s[i], s[j]);
  }
  for (std::size_t n = 0, x = 0, y = 0; n < length; ++n) {
    x = (x + 1) & 0xFF;
    y = (y + s[x]) & 0xFF;
    std::swap(s[x], s[y]);
    data[n] ^= s[(s[x] + s[y]) & 0xFF];
  }
}

// Code page 1252: Latin-1 except for 0x80 to 0x9F.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Codes outside the two identity ranges are searched in the table, whose index plus 0x80 is the
// byte: U+2019 sits at index 18 and becomes 0x92. Zero entries mark bytes that have no character.
std::uint8_t ToCp1252(char16_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<std::uint8_t>(c);
  for (std::size_t i = 0; i < kCp1252High.size(); ++i)
    if (kCp1252High[i] != 0 && kCp1252High[i] == c) return static_cast<std::uint8_t>(0x80 + i);
  throw WriteError("a text holds a character that code page 1252 lacks");
}

// A size of 0 marks a variable column; IsFixed rests on this.
std::uint16_t FixedSize(ColumnType type) {
  switch (type) {
    case ColumnType::kInteger: return 2;
    case ColumnType::kLong: return 4;
    case ColumnType::kDateTime: return 8;
    default: return 0;
  }
}
bool IsFixed(const Column& column) { return FixedSize(column.type) != 0; }

// Where each column's value goes: fixed columns by their offset in the fixed area, variable ones
// by their index among the variable columns.
struct Layout {
  std::vector<std::uint16_t> place;  // fixed offset or variable index, by column
  std::vector<std::uint16_t> variablesBefore;
  std::size_t fixedBytes = 0;
  std::size_t variableCount = 0;
};

// Running totals give each column its place. For ID (long), Filename (text) and RefCount (long)
// the places are 0, 0 and 4, variablesBefore is 0, 0 and 1, fixedBytes ends at 8 and variableCount
// at 1.
Layout LayoutOf(const Table& table) {
  Layout layout;
  for (const Column& column : table.columns) {
    layout.variablesBefore.push_back(static_cast<std::uint16_t>(layout.variableCount));
    if (IsFixed(column)) {
      layout.place.push_back(static_cast<std::uint16_t>(layout.fixedBytes));
      layout.fixedBytes += FixedSize(column.type);
    } else {
      layout.place.push_back(static_cast<std::uint16_t>(layout.variableCount++));
    }
  }
  return layout;
}

// Checks a value against its column and returns the bytes to store. EncodeRow deals with NULL
// itself, so a monostate arriving here would be refused as the wrong kind of value.
Bytes ValueBytes(const Column& column, const Value& value, const std::string& table) {
  Bytes bytes;
  const std::string where = table + "." + column.name;
  switch (column.type) {
    case ColumnType::kInteger:
    case ColumnType::kLong: {
      const auto* number = std::get_if<std::int64_t>(&value);
      if (number == nullptr) throw WriteError(where + ": a whole number is expected");
      const bool fits = column.type == ColumnType::kInteger ? (*number >= -32768 && *number <= 32767)
                                                            : (*number >= INT32_MIN && *number <= INT32_MAX);
      if (!fits) throw WriteError(where + ": the number does not fit the column");
      bytes.resize(FixedSize(column.type));
      // Going through uint64_t keeps the two's complement bits, low byte first: -2 in a kInteger
      // column becomes FE FF.
      for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(*number) >> (8 * i));
      return bytes;
    }
    case ColumnType::kDateTime: {
      const auto* date = std::get_if<double>(&value);
      if (date == nullptr) throw WriteError(where + ": a date is expected");
      bytes.resize(8);
      std::memcpy(bytes.data(), date, 8);
      return bytes;
    }
    case ColumnType::kText: {
      const auto* text = std::get_if<std::u16string>(&value);
      if (text == nullptr) throw WriteError(where + ": a text is expected");
      if (text->empty() || text->size() > static_cast<std::size_t>(column.textSize))
        throw WriteError(where + ": a text of 1 to " + std::to_string(column.textSize) + " characters is expected");
      for (char16_t c : *text) bytes.push_back(ToCp1252(c));
      return bytes;
    }
    case ColumnType::kOle:
      throw WriteError(where + ": only NULL is written to a long-value column");
  }
  return bytes;
}

// One row: the column count, the fixed area, the variable values, then from the end the NULL
// mask, the variable-column count, the jump table and the one-byte offsets (eod first).
Bytes EncodeRow(const Table& table, const Layout& layout, const Row& row) {
  const std::size_t columns = table.columns.size();
  if (row.size() != columns) throw WriteError(table.name + ": a row has the wrong number of values");
  // Example, TFileDetails with the DevVer text 1.0: the count byte and 42 fixed bytes, the text at
  // 43 to 45, the offsets 46 (eod) and 43, the variable count 1 and two mask bytes, 51 bytes in
  // all.
  Bytes bytes(1 + layout.fixedBytes, 0);
  bytes[0] = static_cast<std::uint8_t>(columns);
  std::vector<std::uint8_t> mask((columns + 7) / 8, 0);
  std::vector<std::size_t> offsets(layout.variableCount + 1, 0);
  std::vector<Bytes> variable(layout.variableCount);
  for (std::size_t c = 0; c < columns; ++c) {
    if (std::holds_alternative<std::monostate>(row[c])) continue;
    // A set bit means the column has a value. A NULL keeps its bit clear and leaves zeros in the
    // fixed area, or takes no bytes if the column is variable.
    mask[c / 8] |= static_cast<std::uint8_t>(1u << (c % 8));
    Bytes value = ValueBytes(table.columns[c], row[c], table.name);
    if (IsFixed(table.columns[c])) {
      std::copy(value.begin(), value.end(), bytes.begin() + 1 + layout.place[c]);
    } else {
      variable[layout.place[c]] = std::move(value);
    }
  }
  // Without variable columns the row ends with the mask; neither offsets nor a variable count are
  // written.
  if (layout.variableCount == 0) {
    bytes.insert(bytes.end(), mask.begin(), mask.end());
    return bytes;
  }
  for (std::size_t v = 0; v < layout.variableCount; ++v) {
    offsets[v] = bytes.size();
    bytes.insert(bytes.end(), variable[v].begin(), variable[v].end());
  }
  const std::size_t eod = bytes.size();
  offsets[layout.variableCount] = eod;
  // The jump table has one entry per 256 bytes of the whole row, which it is part of.
  std::size_t jumps = 0;
  // A jump entry lengthens the row, which may call for another, so this repeats until the count
  // holds. A lookup row with a 243-character text is 252 + 2 + 1 + 1 = 256 bytes and needs none;
  // 244 characters make 257 and need one.
  for (;;) {
    const std::size_t length = eod + offsets.size() + jumps + 1 + mask.size();
    const std::size_t needed = (length - 1) / 256;
    if (needed == jumps) break;
    jumps = needed;
  }
  std::vector<std::uint8_t> jumpTable(jumps, 0xFF);  // an entry that no offset reaches stays a dummy
  // Entry k is the index of the first offset at or past 256 * (k + 1), which restores what the
  // one-byte offsets lose. A lookup row with 255 characters has offsets 9 and 264: entry 0 is 1,
  // and eod is stored as 8.
  for (std::size_t k = 0; k < jumps; ++k) {
    for (std::size_t i = 0; i < offsets.size(); ++i) {
      if (offsets[i] >= 256 * (k + 1)) {
        jumpTable[k] = static_cast<std::uint8_t>(i);
        break;
      }
    }
  }
  if (jumps > 0 && eod / 256 < jumps - 1) throw WriteError(table.name + ": a row is too long");
  for (std::size_t i = offsets.size(); i > 0; --i) bytes.push_back(static_cast<std::uint8_t>(offsets[i - 1]));
  for (std::size_t k = jumps; k > 0; --k) bytes.push_back(jumpTable[k - 1]);
  bytes.push_back(static_cast<std::uint8_t>(layout.variableCount));
  bytes.insert(bytes.end(), mask.begin(), mask.end());
  return bytes;
}

// A data page holding rows; rows are stored from the end of the page downwards.
Bytes DataPage(std::uint32_t definitionPage, const std::vector<Bytes>& rows) {
  Bytes page(kPageSize, 0);
  page[0] = kPageData;
  page[1] = 0x01;
  Put32(page, 4, definitionPage);
  Put16(page, 8, static_cast<std::uint32_t>(rows.size()));
  // Rows of 100 and 50 bytes start at 1948 and 1898; after the 10-byte header and two 2-byte
  // slots, 1898 - 14 = 1884 bytes are free. The caller must pass rows that fit, as nothing is
  // checked here.
  std::size_t end = kPageSize;
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const std::size_t start = end - rows[r].size();
    std::copy(rows[r].begin(), rows[r].end(), page.begin() + static_cast<long>(start));
    Put16(page, kDataPageHeader + 2 * r, static_cast<std::uint32_t>(start));
    end = start;
  }
  Put16(page, 2, static_cast<std::uint32_t>(end - (kDataPageHeader + 2 * rows.size())));
  return page;
}

// Rows packed into pages, in order.
std::vector<std::vector<Bytes>> PackRows(std::vector<Bytes> rows) {
  std::vector<std::vector<Bytes>> pages;
  std::size_t used = kPageSize;  // no page yet
  for (Bytes& row : rows) {
    // Each row costs its bytes plus a 2-byte slot, so the largest is 2048 - 10 - 2 = 2036 bytes.
    // Once a row starts a new page, later smaller ones do not go back to the earlier page, which
    // keeps the order.
    if (row.size() + 2 + kDataPageHeader > kPageSize) throw WriteError("a row does not fit a page");
    if (pages.empty() || used + row.size() + 2 > kPageSize || pages.back().size() == kMaxRowsPerPage) {
      pages.emplace_back();
      used = kDataPageHeader;
    }
    used += row.size() + 2;
    pages.back().push_back(std::move(row));
  }
  return pages;
}

// A usage map of type 0: its first page, then one bit per page from there.
Bytes UsageMap(std::uint32_t firstPage, std::size_t pages) {
  // Ten pages need two bitmap bytes, 5 + 2 = 7 in all. With no pages one zero byte remains, so the
  // map is never shorter than 6.
  Bytes map = {0};
  Append32(map, firstPage);
  map.resize(5 + std::max<std::size_t>(1, (pages + 7) / 8), 0);
  for (std::size_t p = 0; p < pages; ++p) map[5 + p / 8] |= static_cast<std::uint8_t>(1u << (p % 8));
  return map;
}

// Column entries of 18 bytes start at byte 43 and the names follow the last entry: with twelve
// columns they begin at 43 + 216 = 259.
Bytes DefinitionPage(const Table& table, std::uint8_t tableType, std::uint32_t usageMap, std::uint32_t freeMap) {
  const Layout layout = LayoutOf(table);
  Bytes page(kPageSize, 0);
  page[0] = kPageTableDefinition;
  page[1] = 0x01;
  page[2] = 'V';
  page[3] = 'C';
  Put32(page, 12, static_cast<std::uint32_t>(table.rows.size()));
  Put32(page, 16, static_cast<std::uint32_t>(table.lastAutoNumber));
  page[20] = tableType;
  Put16(page, 21, static_cast<std::uint32_t>(table.columns.size()));
  Put16(page, 23, static_cast<std::uint32_t>(layout.variableCount));
  Put16(page, 25, static_cast<std::uint32_t>(table.columns.size()));
  Put32(page, 27, 0);  // no indexes
  Put32(page, 31, 0);
  Put32(page, 35, usageMap);
  Put32(page, 39, freeMap);
  std::size_t at = 43;
  for (std::size_t c = 0; c < table.columns.size(); ++c) {
    const Column& column = table.columns[c];
    page[at] = static_cast<std::uint8_t>(column.type);
    Put16(page, at + 1, static_cast<std::uint32_t>(c));
    // A fixed column stores how many variable columns precede it, a variable one its own index.
    // The fixed offset goes into the entry at byte 14, which stays zero for variable columns.
    Put16(page, at + 3, IsFixed(column) ? layout.variablesBefore[c] : layout.place[c]);
    Put16(page, at + 5, static_cast<std::uint32_t>(c));
    Put16(page, at + 7, 1);
    Put16(page, at + 9, kGeneralSortOrder);
    Put16(page, at + 11, kCodePage1252);
    std::uint8_t flags = kColumnNullable;
    if (IsFixed(column)) flags |= kColumnFixed;
    if (column.autoNumber) flags |= kColumnAutoNumber;
    page[at + 13] = flags;
    Put16(page, at + 14, IsFixed(column) ? layout.place[c] : 0);
    const std::uint16_t size = column.type == ColumnType::kText ? static_cast<std::uint16_t>(column.textSize)
                                                                : FixedSize(column.type);
    Put16(page, at + 16, size);
    at += 18;
  }
  for (const Column& column : table.columns) {
    if (column.name.empty() || column.name.size() > 64) throw WriteError("a column name of 1 to 64 characters");
    page[at++] = static_cast<std::uint8_t>(column.name.size());
    std::copy(column.name.begin(), column.name.end(), page.begin() + static_cast<long>(at));
    at += column.name.size();
  }
  if (at > kPageSize) throw WriteError(table.name + ": the definition does not fit one page");
  // The length leaves out the first eight bytes and is known only once the names are placed.
  Put32(page, 8, static_cast<std::uint32_t>(at - 8));
  return page;
}

Bytes HeaderPage() {
  Bytes page(kPageSize, 0);
  page[0] = kPageDefinition;
  page[1] = 0x01;
  const std::string format = "Standard Jet DB";
  std::copy(format.begin(), format.end(), page.begin() + 4);
  Put32(page, 0x14, 0);  // Jet 3
  // This field and the next two lie inside the ciphered range, so they must be set before Rc4
  // runs. The format name and the version at 0x14 lie before it and stay readable.
  Put16(page, 0x3A, kGeneralSortOrder);
  Put16(page, 0x3C, kCodePage1252);
  Put32(page, 0x3E, 0);  // no encryption key: the other pages are plain
  Rc4(kHeaderKey, page.data() + kHeaderCipherStart, kHeaderCipherLength);
  return page;
}

// Lists each table, MSysObjects included, as one row. Id is the page number of the table's
// definition, so table t must be placed on page firstDefinitionPage + t, as WriteJet3Database
// does.
Table CatalogueOf(const std::vector<Table>& tables, std::uint32_t firstDefinitionPage) {
  Table objects;
  objects.name = "MSysObjects";
  objects.columns = {{"Id", ColumnType::kLong}, {"ParentId", ColumnType::kLong}, {"Name", ColumnType::kText, 255},
                     {"Type", ColumnType::kInteger}, {"Flags", ColumnType::kLong}, {"LvProp", ColumnType::kOle}};
  objects.rows.push_back({std::int64_t{kMsysObjectsPage}, std::int64_t{kTablesContainer}, std::u16string(u"MSysObjects"),
                          std::int64_t{1}, std::int64_t{kSystemObjectFlags}, std::monostate{}});
  for (std::size_t t = 0; t < tables.size(); ++t) {
    std::u16string name(tables[t].name.begin(), tables[t].name.end());
    objects.rows.push_back({static_cast<std::int64_t>(firstDefinitionPage + t), std::int64_t{kTablesContainer}, name,
                            std::int64_t{1}, std::int64_t{0}, std::monostate{}});
  }
  return objects;
}

}  // namespace

std::string WriteJet3Database(const std::vector<Table>& userTables) {
  // Pages: 0 header, 1 usage maps, 2 MSysObjects' definition, then one definition page per user
  // table, more usage-map pages as needed, then the data pages of each table in turn.
  constexpr std::uint32_t kFirstUserDefinition = 3;
  // MSysObjects is entry 0 here and in dataPages, definitionPages, firstDataPage and mapPointers,
  // which share the index t.
  std::vector<Table> tables;
  tables.push_back(CatalogueOf(userTables, kFirstUserDefinition));
  tables.insert(tables.end(), userTables.begin(), userTables.end());

  std::vector<std::vector<std::vector<Bytes>>> dataPages;
  for (const Table& table : tables) {
    const Layout layout = LayoutOf(table);
    std::vector<Bytes> rows;
    for (const Row& row : table.rows) rows.push_back(EncodeRow(table, layout, row));
    dataPages.push_back(PackRows(std::move(rows)));
  }

  std::vector<std::uint32_t> definitionPages = {kMsysObjectsPage};
  for (std::size_t t = 1; t < tables.size(); ++t)
    definitionPages.push_back(kFirstUserDefinition + static_cast<std::uint32_t>(t - 1));

  // The usage maps are placed once the data pages' numbers are known; their pages come first.
  std::vector<std::uint32_t> mapPages = {1};
  std::vector<std::vector<Bytes>> mapRows(1);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> mapPointers(tables.size());
  // The first page number not yet given out. Six empty user tables take pages 3 to 8 and the
  // MSysObjects rows page 9, so it ends at 10 and the file has 20480 bytes.
  std::uint32_t next = kFirstUserDefinition + static_cast<std::uint32_t>(userTables.size());
  // Each table needs two rows (its pages, its pages with free space); rows grow with the page
  // count, so the map pages are counted first, generously.
  std::size_t mapBytes = 0;
  for (const auto& pages : dataPages) mapBytes += 2 * (2 + 5 + (pages.size() + 7) / 8 + 1);
  // The 64 bytes held back per page allow for space that map rows leave unused at its end. Page 1
  // exists anyway, so a total below 1974 bytes needs no extra page.
  const std::size_t extraMapPages = mapBytes / (kPageSize - kDataPageHeader - 64);
  for (std::size_t i = 0; i < extraMapPages; ++i) {
    mapPages.push_back(next++);
    mapRows.emplace_back();
  }
  std::vector<std::uint32_t> firstDataPage;
  for (const auto& pages : dataPages) {
    // A table without rows takes no page: it gets the number where the next table starts, and its
    // usage map has no bit set.
    firstDataPage.push_back(next);
    next += static_cast<std::uint32_t>(pages.size());
  }
  std::size_t mapPage = 0;
  std::size_t mapUsed = kDataPageHeader;
  // Puts a map row on the current page, or on the next when that is full, and returns its pointer.
  // Row 2 on page 1 gives 0x102.
  auto addMapRow = [&](Bytes row) {
    if (mapUsed + row.size() + 2 > kPageSize || mapRows[mapPage].size() == kMaxRowsPerPage) {
      ++mapPage;
      mapUsed = kDataPageHeader;
      if (mapPage == mapPages.size()) throw WriteError("the usage maps do not fit their pages");
    }
    mapUsed += row.size() + 2;
    mapRows[mapPage].push_back(std::move(row));
    return (mapPages[mapPage] << 8) | static_cast<std::uint32_t>(mapRows[mapPage].size() - 1);
  };
  for (std::size_t t = 0; t < tables.size(); ++t) {
    mapPointers[t].first = addMapRow(UsageMap(firstDataPage[t], dataPages[t].size()));
    // No bit is set in the second map, so none of the table's pages is listed as having room.
    mapPointers[t].second = addMapRow(UsageMap(firstDataPage[t], 0));
  }

  std::vector<Bytes> pages(next);
  pages[0] = HeaderPage();
  // Usage maps are stored as rows of ordinary data pages, with 0 in place of a definition page.
  for (std::size_t m = 0; m < mapPages.size(); ++m) pages[mapPages[m]] = DataPage(0, mapRows[m]);
  for (std::size_t t = 0; t < tables.size(); ++t) {
    pages[definitionPages[t]] = DefinitionPage(tables[t], t == 0 ? kSystemTable : kUserTable, mapPointers[t].first,
                                               mapPointers[t].second);
    for (std::size_t p = 0; p < dataPages[t].size(); ++p)
      pages[firstDataPage[t] + p] = DataPage(definitionPages[t], dataPages[t][p]);
  }
  std::string file;
  for (const Bytes& page : pages) {
    if (page.empty()) {
      file.append(kPageSize, '\0');
    } else {
      file.append(reinterpret_cast<const char*>(page.data()), page.size());
    }
  }
  return file;
}

}  // namespace dab::test::jet3
