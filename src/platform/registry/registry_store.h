#pragma once
// The registry's tables on one SQLite connection: keys in a tree (hives at the top), values by
// key. Names are kept as first spelled and compared through their folded form. The caller owns
// transactions; every function here is one or a few statements.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/win_types.h"
#include "platform/sqlite/database.h"

namespace dab::reg::detail {

using KeyId = std::int64_t;
inline constexpr KeyId kClassesRoot = 1;
inline constexpr KeyId kCurrentUser = 2;
inline constexpr KeyId kLocalMachine = 3;
inline constexpr bool IsHive(KeyId id) { return id >= kClassesRoot && id <= kLocalMachine; }

// "HKEY_CURRENT_USER" (or "HKCU", in any case) to its key; the canonical name back.
std::optional<KeyId> HiveByName(std::u16string_view name);
std::u16string_view HiveName(KeyId hive);

struct StoredKey {
  KeyId id = 0;
  std::u16string name;
};

struct StoredValue {
  std::u16string name;
  DWORD type = 0;
  std::vector<BYTE> data;
};

// The components of a sub-key path ("a\b\c"), or nothing when the path is malformed (a leading
// backslash, an empty component, a text that is not valid UTF-16). One trailing backslash is
// allowed; an empty path has no components.
std::optional<std::vector<std::u16string_view>> SplitKeyPath(std::u16string_view path);
// A value name must be valid UTF-16 to be stored.
bool IsStorableName(std::u16string_view name);

// Creates the tables in an empty database and marks it as ours.
void CreateSchema(sqlite::Database& db);
// Why an existing database cannot be used as a registry, or nothing when it can.
std::optional<std::string> CheckSchema(sqlite::Database& db);
bool HasSchema(sqlite::Database& db);

class Store {
 public:
  explicit Store(sqlite::Database& db) : db_(db) {}

  bool KeyExists(KeyId id);
  std::optional<KeyId> FindChild(KeyId parent, std::u16string_view name);
  KeyId AddChild(KeyId parent, std::u16string_view name);
  // Walks `path` below `from`; nothing when a component is missing. `names` (optional)
  // receives the stored spelling of each component.
  std::optional<KeyId> Find(KeyId from, std::span<const std::u16string_view> path,
                            std::vector<std::u16string>* names = nullptr);
  // Walks `path` below `from`, creating what is missing; `created` tells whether the last
  // component was new.
  KeyId Create(KeyId from, std::span<const std::u16string_view> path, bool* created);

  std::vector<StoredKey> Children(KeyId id);
  std::optional<StoredKey> ChildAt(KeyId id, DWORD index);
  bool HasChildren(KeyId id);
  // Removes one key and its values (the caller checks it has no subkeys).
  void DeleteKey(KeyId id);
  // Removes a key with everything below it.
  void DeleteTree(KeyId id);
  // Removes everything below a key, and its values, keeping the key.
  void ClearKey(KeyId id);

  std::optional<StoredValue> Value(KeyId key, std::u16string_view name);
  std::optional<StoredValue> ValueAt(KeyId key, DWORD index);
  std::vector<StoredValue> Values(KeyId key);
  void SetValue(KeyId key, std::u16string_view name, DWORD type, std::span<const BYTE> data);
  bool DeleteValue(KeyId key, std::u16string_view name);

 private:
  sqlite::Database& db_;
};

}  // namespace dab::reg::detail
