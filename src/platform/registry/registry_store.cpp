/*
 * Keeps the registry's keys and values in two SQLite tables: each key row points at its parent's
 * id, and each value row belongs to a key id. A text path is first split into components, then
 * walked one level at a time by looking up the parent id together with the folded name. The
 * spelling is stored beside the folded form, so matching uses one and listings return the other.
 * Operations made of several statements start no transaction themselves, so they are atomic only
 * inside one that the caller has begun.
 */
#include "platform/registry/registry_store.h"

#include <array>

#include "platform/base/text.h"

namespace dab::reg::detail {
namespace {

// PRAGMA application_id of a registry database ("DABR"), and the layout version.
constexpr std::int64_t kApplicationId = 0x44414252;
// CheckSchema accepts exactly this number, so raising it shuts out databases written with the old
// one unless they are converted first.
constexpr std::int64_t kFormatVersion = 1;

struct HiveNames {
  KeyId id;
  std::u16string_view name;
  std::u16string_view shortName;
};
// CreateSchema writes these ids as the hives' row ids, so they are part of the file format and
// must not be renumbered.
constexpr std::array<HiveNames, 3> kHives{{
    {kClassesRoot, u"HKEY_CLASSES_ROOT", u"HKCR"},
    {kCurrentUser, u"HKEY_CURRENT_USER", u"HKCU"},
    {kLocalMachine, u"HKEY_LOCAL_MACHINE", u"HKLM"},
}};

std::string Utf8(std::u16string_view text) { return text::ToUtf8Lossy(text); }
// The result is stored in the folded columns and computed again for each lookup, so a change in
// how names fold would leave rows already on disk unreachable by name.
std::string Folded(std::u16string_view name) { return Utf8(text::FoldName(name)); }

// A statement that yields no row reads as 0, which CheckSchema then treats as a mismatch.
std::int64_t PragmaValue(sqlite::Database& db, const char* sql) {
  auto query = db.Prepare(sql);
  return query.Step() ? query.Int(0) : 0;
}

// Expects the columns in the order name, type, data. The bytes are copied because SQLite's column
// memory lasts only until the statement moves on.
StoredValue ReadValue(const sqlite::Statement& row) {
  auto blob = row.Blob(2);
  return {text::FromUtf8(row.Text(0)), static_cast<DWORD>(row.Int(1)), {blob.begin(), blob.end()}};
}

}  // namespace

std::optional<KeyId> HiveByName(std::u16string_view name) {
  for (const auto& hive : kHives) {
    if (text::AsciiIEquals(name, hive.name) || text::AsciiIEquals(name, hive.shortName)) return hive.id;
  }
  return std::nullopt;
}

// Gives an empty view for an id that is not a hive. The other results point at string literals and
// stay valid for good.
std::u16string_view HiveName(KeyId hive) {
  for (const auto& h : kHives) {
    if (h.id == hive) return h.name;
  }
  return {};
}

// The parts are views into the caller's text, which must outlive them.
std::optional<std::vector<std::u16string_view>> SplitKeyPath(std::u16string_view path) {
  // The check comes first because Utf8 converts lossily: without it, two different malformed names
  // could be stored as the same one.
  if (!text::ToUtf8(path)) return std::nullopt;
  if (!path.empty() && path.back() == u'\\') path.remove_suffix(1);
  std::vector<std::u16string_view> parts;
  if (path.empty()) return parts;
  for (;;) {
    auto slash = path.find(u'\\');
    auto part = path.substr(0, slash);
    // Only one trailing backslash was cut off, so "a" followed by two of them still yields the
    // part "a" and then fails here on the empty rest.
    if (part.empty()) return std::nullopt;
    parts.push_back(part);
    if (slash == std::u16string_view::npos) return parts;
    path.remove_prefix(slash + 1);
  }
}

bool IsStorableName(std::u16string_view name) { return text::ToUtf8(name).has_value(); }

// Run this in a transaction. HasSchema is true as soon as one table exists, so a creation cut
// short would pass for an existing database, and CheckSchema would then refuse it because the
// marks are written last.
void CreateSchema(sqlite::Database& db) {
  db.Exec(
      "CREATE TABLE keys("
      "  id INTEGER PRIMARY KEY AUTOINCREMENT,"  // never reused: a stale handle cannot reach a new key
      "  parent INTEGER NOT NULL,"               // 0 for a hive
      "  name TEXT NOT NULL,"
      "  folded TEXT NOT NULL);"
      "CREATE UNIQUE INDEX keys_by_parent ON keys(parent, folded);"
      "CREATE TABLE key_values("
      "  key INTEGER NOT NULL,"
      "  name TEXT NOT NULL,"
      "  folded TEXT NOT NULL,"
      "  type INTEGER NOT NULL,"
      "  data BLOB NOT NULL,"
      "  PRIMARY KEY(key, folded)) WITHOUT ROWID;");
  // The ids are given explicitly because IsHive tests for the range 1 to 3. AUTOINCREMENT
  // continues after the largest id used, so the first ordinary key gets 4.
  auto hive = db.Prepare("INSERT INTO keys(id, parent, name, folded) VALUES(?, 0, ?, ?)");
  for (const auto& h : kHives) {
    hive.Bind(1, h.id).Bind(2, Utf8(h.name)).Bind(3, Folded(h.name)).Run();
    // SQLite refuses new bindings on a statement that has been stepped and not reset.
    hive.Reset();
  }
  db.Exec(("PRAGMA application_id = " + std::to_string(kApplicationId) +
           "; PRAGMA user_version = " + std::to_string(kFormatVersion))
              .c_str());
}

// Counts objects of any kind, so another program's database also gives true; CheckSchema tells the
// two apart.
bool HasSchema(sqlite::Database& db) { return PragmaValue(db, "SELECT count(*) FROM sqlite_master") != 0; }

std::optional<std::string> CheckSchema(sqlite::Database& db) {
  if (PragmaValue(db, "PRAGMA application_id") != kApplicationId) {
    return "it is an SQLite database but not a dabackup registry";
  }
  auto version = PragmaValue(db, "PRAGMA user_version");
  if (version != kFormatVersion) {
    return "it has registry format " + std::to_string(version) + ", this dabackup reads format " +
           std::to_string(kFormatVersion);
  }
  return std::nullopt;
}

bool Store::KeyExists(KeyId id) {
  auto query = db_.Prepare("SELECT 1 FROM keys WHERE id = ?");
  return query.Bind(1, id).Step();
}

std::optional<KeyId> Store::FindChild(KeyId parent, std::u16string_view name) {
  auto query = db_.Prepare("SELECT id FROM keys WHERE parent = ? AND folded = ?");
  if (!query.Bind(1, parent).Bind(2, Folded(name)).Step()) return std::nullopt;
  return query.Int(0);
}

// The child must not exist yet: the unique index on (parent, folded) makes a second insert of the
// same folded name fail.
KeyId Store::AddChild(KeyId parent, std::u16string_view name) {
  auto insert = db_.Prepare("INSERT INTO keys(parent, name, folded) VALUES(?, ?, ?) RETURNING id");
  insert.Bind(1, parent).Bind(2, Utf8(name)).Bind(3, Folded(name));
  if (!insert.Step()) db_.Fail();
  KeyId id = insert.Int(0);
  // Steps past the returned row to the end; until then the insert is still an active statement and
  // cannot commit by itself.
  insert.Run();
  return id;
}

// An empty path returns `from` without checking that the key exists. When a component is missing,
// `names` still holds the spellings found before it.
std::optional<KeyId> Store::Find(KeyId from, std::span<const std::u16string_view> path,
                                 std::vector<std::u16string>* names) {
  auto query = db_.Prepare("SELECT id, name FROM keys WHERE parent = ? AND folded = ?");
  KeyId id = from;
  for (auto part : path) {
    query.Reset();
    if (!query.Bind(1, id).Bind(2, Folded(part)).Step()) return std::nullopt;
    id = query.Int(0);
    if (names != nullptr) names->push_back(text::FromUtf8(query.Text(1)));
  }
  return id;
}

// With "a" present, the path a, b, c adds b and c and reports true; a second call reports false,
// as does an empty path. Use a write transaction: if another connection added the same child
// between FindChild and AddChild, the insert would fail.
KeyId Store::Create(KeyId from, std::span<const std::u16string_view> path, bool* created) {
  KeyId id = from;
  bool added = false;
  for (auto part : path) {
    auto child = FindChild(id, part);
    added = !child;
    id = child ? *child : AddChild(id, part);
  }
  if (created != nullptr) *created = added;
  return id;
}

std::vector<StoredKey> Store::Children(KeyId id) {
  auto query = db_.Prepare("SELECT id, name FROM keys WHERE parent = ? ORDER BY folded");
  query.Bind(1, id);
  std::vector<StoredKey> children;
  while (query.Step()) children.push_back({query.Int(0), text::FromUtf8(query.Text(1))});
  return children;
}

// The index is a position in folded order at this moment, so changes shift it: with children a, b,
// c, deleting index 0 and then asking for index 1 gives c and skips b.
std::optional<StoredKey> Store::ChildAt(KeyId id, DWORD index) {
  auto query = db_.Prepare("SELECT id, name FROM keys WHERE parent = ? ORDER BY folded LIMIT 1 OFFSET ?");
  if (!query.Bind(1, id).Bind(2, std::int64_t{index}).Step()) return std::nullopt;
  return StoredKey{query.Int(0), text::FromUtf8(query.Text(1))};
}

bool Store::HasChildren(KeyId id) {
  auto query = db_.Prepare("SELECT 1 FROM keys WHERE parent = ? LIMIT 1");
  return query.Bind(1, id).Step();
}

// The tables declare no foreign key, so nothing removes the values along with the key unless it is
// done here.
void Store::DeleteKey(KeyId id) {
  db_.Prepare("DELETE FROM key_values WHERE key = ?").Bind(1, id).Run();
  db_.Prepare("DELETE FROM keys WHERE id = ?").Bind(1, id).Run();
}

// Values must go first, because both statements find the subtree through the rows of `keys` that
// the second one deletes. For key 4 with child 5 and grandchild 6, the first removes the values of
// 4, 5 and 6, the second removes keys 5 and 6, and key 4 stays.
void Store::ClearKey(KeyId id) {
  constexpr const char* kBelow =
      "WITH RECURSIVE below(id) AS ("
      "  SELECT id FROM keys WHERE parent = ?1"
      "  UNION ALL SELECT k.id FROM keys k JOIN below b ON k.parent = b.id) ";
  db_.Prepare(std::string(kBelow) + "DELETE FROM key_values WHERE key = ?1 OR key IN below")
      .Bind(1, id)
      .Run();
  db_.Prepare(std::string(kBelow) + "DELETE FROM keys WHERE id IN below").Bind(1, id).Run();
}

void Store::DeleteTree(KeyId id) {
  ClearKey(id);
  DeleteKey(id);
}

// The returned name is the stored spelling, which may differ in case from the one asked for.
std::optional<StoredValue> Store::Value(KeyId key, std::u16string_view name) {
  auto query = db_.Prepare("SELECT name, type, data FROM key_values WHERE key = ? AND folded = ?");
  if (!query.Bind(1, key).Bind(2, Folded(name)).Step()) return std::nullopt;
  return ReadValue(query);
}

std::optional<StoredValue> Store::ValueAt(KeyId key, DWORD index) {
  auto query = db_.Prepare(
      "SELECT name, type, data FROM key_values WHERE key = ? ORDER BY folded LIMIT 1 OFFSET ?");
  if (!query.Bind(1, key).Bind(2, std::int64_t{index}).Step()) return std::nullopt;
  return ReadValue(query);
}

std::vector<StoredValue> Store::Values(KeyId key) {
  auto query = db_.Prepare("SELECT name, type, data FROM key_values WHERE key = ? ORDER BY folded");
  query.Bind(1, key);
  std::vector<StoredValue> values;
  while (query.Step()) values.push_back(ReadValue(query));
  return values;
}

void Store::SetValue(KeyId key, std::u16string_view name, DWORD type, std::span<const BYTE> data) {
  // An existing value keeps the spelling of its name; its type and bytes are replaced.
  auto upsert = db_.Prepare(
      "INSERT INTO key_values(key, name, folded, type, data) VALUES(?, ?, ?, ?, ?) "
      "ON CONFLICT(key, folded) DO UPDATE SET type = excluded.type, data = excluded.data");
  upsert.Bind(1, key).Bind(2, Utf8(name)).Bind(3, Folded(name)).Bind(4, std::int64_t{type}).BindBlob(5, data).Run();
}

// RETURNING yields a row only if something was deleted, which tells a missing value from a removed
// one without a separate query.
bool Store::DeleteValue(KeyId key, std::u16string_view name) {
  auto erase = db_.Prepare("DELETE FROM key_values WHERE key = ? AND folded = ? RETURNING 1");
  bool found = erase.Bind(1, key).Bind(2, Folded(name)).Step();
  erase.Run();
  return found;
}

}  // namespace dab::reg::detail
