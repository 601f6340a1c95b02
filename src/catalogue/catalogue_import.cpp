/*
 * Moves a catalogue in two stages: the Jet tables are read into plain rows, then those rows are
 * inserted into SQLite tables. Lookup tables go in before the details, because merging lookup
 * texts yields a map from dropped IDs to surviving ones, and the details rows are rewritten
 * through that map. Details that then coincide are left out, and their references are taken back
 * from the counts already inserted. The ID counters are set last.
 */
#include "catalogue/catalogue_import.h"

#include <algorithm>
#include <map>
#include <set>

#include "catalogue/catalogue_text.h"
#include "platform/base/text.h"

namespace dab::catalogue {
namespace {

// The reader and the INSERT share this order, and so do the positions used below:
// kReferenceColumns, and the duplicate key built from 3, 4, 0 and 6.
const std::vector<std::string> kDetailsColumns = {"Filename", "BackupLocation", "DriveLetter", "DriveID",
                                                  "FilePath", "FileDate",       "ArchiveLevel", "FileSize",
                                                  "EPOCFileType", "CheckSum",   "DevVer"};

// Positions in a details row of the references to the lookup tables, by LookupIndex.
constexpr std::size_t kReferenceColumns[kLookupCount] = {0, 1, 3, 4, 8};

// A null, a real or a text gives 0, which ReleaseReferences takes as no reference.
LONG Whole(const JetValue& value) {
  const auto* number = std::get_if<std::int64_t>(&value);
  return number != nullptr ? static_cast<LONG>(*number) : 0;
}

void Bind(sqlite::Statement& statement, int index, const JetValue& value) {
  if (const auto* number = std::get_if<std::int64_t>(&value)) {
    statement.Bind(index, *number);
  } else if (const auto* real = std::get_if<double>(&value)) {
    // An empty text falls through to the last branch and is stored as NULL.
    statement.Bind(index, *real);
  } else if (const auto* text = std::get_if<std::string>(&value); text != nullptr && !text->empty()) {
    statement.Bind(index, std::string_view(*text));
  } else {
    statement.BindNull(index);
  }
}

// Inserts one lookup table; returns the IDs that were merged into an earlier row's.
std::map<LONG, LONG> ImportLookupTable(sqlite::Database& database, const char* table, std::vector<LookupRow> rows) {
  // Ascending IDs make the lowest ID the survivor among matching texts.
  std::sort(rows.begin(), rows.end(), [](const LookupRow& a, const LookupRow& b) { return a.id < b.id; });
  std::map<std::u16string, std::size_t> byKey;
  std::map<LONG, LONG> merged;
  std::vector<LookupRow> kept;
  for (LookupRow& row : rows) {
    std::u16string text = row.text.value_or(std::u16string());
    // No text and empty text both turn into the marker, so they share a key and end up in one row.
    if (text.empty()) text = kEmptyValueMarker;
    const std::u16string key = text::FoldName(text);
    if (auto found = byKey.find(key); found != byKey.end()) {
      // With ID 3 "A.TXT" counted 2 and ID 7 "a.txt" counted 1, row 3 ends with a count of 3 and
      // merged[7] is 3.
      kept[found->second].refCount += row.refCount;
      merged[row.id] = kept[found->second].id;
      continue;
    }
    // The size before the push is the index the row is about to take; an index stays valid when
    // kept reallocates.
    byKey.emplace(key, kept.size());
    row.text = std::move(text);
    kept.push_back(std::move(row));
  }
  const std::string t = table;
  const std::string insert =
      "INSERT INTO [" + t + "] (ID, [" + t.substr(1) + "], RefCount, FoldedKey) VALUES (?1, ?2, ?3, ?4)";
  for (const LookupRow& row : kept) {
    sqlite::Statement statement = database.Prepare(insert);
    statement.Bind(1, std::int64_t{row.id})
        .Bind(2, ToDatabaseText(*row.text))
        .Bind(3, std::int64_t{row.refCount})
        .Bind(4, ToDatabaseText(text::FoldName(*row.text)))
        .Run();
  }
  return merged;
}

// The table's ID counter is at least its greatest ID and the Jet file's own counter.
void SetIdCounter(sqlite::Database& database, const std::string& table, LONG last) {
  if (last <= 0) return;
  database.Prepare("UPDATE sqlite_sequence SET seq = max(seq, ?1) WHERE name = ?2")
      .Bind(1, std::int64_t{last})
      .Bind(2, std::string_view(table))
      .Run();
  // SQLite adds a table's row to sqlite_sequence at its first insert, so a table left empty has
  // none to update. A row whose seq was already greater still counts as changed, so no second row
  // is added for it.
  if (database.Changes() == 0) {
    database.Prepare("INSERT INTO sqlite_sequence (name, seq) VALUES (?2, ?1)")
        .Bind(1, std::int64_t{last})
        .Bind(2, std::string_view(table))
        .Run();
  }
}

// Gives back the references a record held that is not imported: a lookup row whose count reaches
// 0 goes, as when the record is removed.
void ReleaseReferences(sqlite::Database& database, const JetRow& row) {
  // The row must carry the rewritten IDs: a merged ID has no row of its own, so the survivor's
  // count would stay too high.
  for (std::size_t i = 0; i < kLookupCount; ++i) {
    const std::int64_t id = Whole(row[kReferenceColumns[i]]);
    if (id == 0) continue;
    const std::string table = kLookupTableNames[i];
    database.Prepare("UPDATE [" + table + "] SET RefCount = RefCount - 1 WHERE ID = ?1").Bind(1, id).Run();
    database.Prepare("DELETE FROM [" + table + "] WHERE ID = ?1 AND RefCount <= 0").Bind(1, id).Run();
  }
}

}  // namespace

CatalogueRows ReadJetCatalogueRows(JetDatabase& jet) {
  CatalogueRows rows;
  for (std::size_t i = 0; i < kLookupCount; ++i) {
    const std::string table = kLookupTableNames[i];
    for (JetRow& row : jet.ReadTable(table, {"ID", table.substr(1), "RefCount"})) {
      LookupRow lookup;
      lookup.id = Whole(row[0]);
      if (const auto* text = std::get_if<std::string>(&row[1])) lookup.text = text::FromUtf8(*text);
      lookup.refCount = Whole(row[2]);
      rows.lookups[i].push_back(std::move(lookup));
    }
    rows.lastLookupIds[i] = jet.LastAutoNumber(table);
  }
  std::vector<std::string> columns = {"ID"};
  columns.insert(columns.end(), kDetailsColumns.begin(), kDetailsColumns.end());
  for (JetRow& row : jet.ReadTable("TFileDetails", columns)) {
    const LONG id = Whole(row.front());
    // ID was asked for first; taking it off makes the remaining values line up with
    // kDetailsColumns.
    row.erase(row.begin());
    rows.details.emplace_back(id, std::move(row));
  }
  rows.lastDetailsId = jet.LastAutoNumber("TFileDetails");
  return rows;
}

LONG ImportCatalogueRows(sqlite::Database& database, const CatalogueRows& rows) {
  std::array<std::map<LONG, LONG>, kLookupCount> merged;
  for (std::size_t i = 0; i < kLookupCount; ++i) {
    merged[i] = ImportLookupTable(database, kLookupTableNames[i], rows.lookups[i]);
  }
  std::string insert = "INSERT INTO [TFileDetails] (ID";
  std::string values = "?1";
  for (std::size_t c = 0; c < kDetailsColumns.size(); ++c) {
    insert += ", " + kDetailsColumns[c];
    values += ", ?" + std::to_string(c + 2);
  }
  insert += ") VALUES (" + values + ")";
  // A catalogue of this system keeps one record per copy and level; a Windows catalogue may hold
  // more (its table has no such key). The first by ID stays, as when an older catalogue is mended.
  std::vector<const std::pair<LONG, JetRow>*> ordered;
  for (const auto& detail : rows.details) ordered.push_back(&detail);
  std::stable_sort(ordered.begin(), ordered.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
  std::set<std::array<LONG, 4>> keys;
  LONG dropped = 0;
  for (const auto* detail : ordered) {
    const auto& [id, row] = *detail;
    if (row.size() != kDetailsColumns.size()) throw sqlite::Error(1, "a details row has the wrong number of values");
    JetRow copy = row;
    for (std::size_t i = 0; i < kLookupCount; ++i) {
      JetValue& reference = copy[kReferenceColumns[i]];
      if (auto found = merged[i].find(Whole(reference)); found != merged[i].end()) {
        reference = std::int64_t{found->second};
      }
    }
    // The key is drive ID, folder, name and level; the drive letter is not part of it. It is built
    // after the rewrite, since rows naming file 3 and file 7 become equal once 7 is mapped to 3.
    if (!keys.insert({Whole(copy[3]), Whole(copy[4]), Whole(copy[0]), Whole(copy[6])}).second) {
      ReleaseReferences(database, copy);
      ++dropped;
      continue;
    }
    sqlite::Statement statement = database.Prepare(insert);
    statement.Bind(1, std::int64_t{id});
    // ?1 is the ID, so value 0 goes to ?2 and value 10 to ?12.
    for (std::size_t c = 0; c < copy.size(); ++c) Bind(statement, static_cast<int>(c) + 2, copy[c]);
    statement.Run();
  }
  // A counter of 12 over a greatest inserted ID of 7 makes the next new ID 13.
  for (std::size_t i = 0; i < kLookupCount; ++i) SetIdCounter(database, kLookupTableNames[i], rows.lastLookupIds[i]);
  SetIdCounter(database, "TFileDetails", rows.lastDetailsId);
  return dropped;
}

}  // namespace dab::catalogue
