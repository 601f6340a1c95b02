// Process-local value overrides: a value read from a key's path instead of the database.

#include "platform/registry/value_overrides.h"

#include <mutex>
#include <vector>

#include "platform/base/text.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_connection.h"

namespace dab::reg {
namespace {

// Names its key by hive and path, not by id, so it still applies after the key is deleted and
// created again under a new id.
struct Override {
  detail::KeyId hive = 0;
  std::vector<std::u16string> parts;
  detail::StoredValue value;
};

std::mutex& OverridesMutex() {
  static std::mutex mutex;
  return mutex;
}

std::vector<Override>& Overrides() {
  static std::vector<Override> overrides;
  return overrides;
}

// Recognises just the three predefined roots; an ordinary open key handle gives nothing, and
// SetValueOverride then reports an invalid parameter.
std::optional<detail::KeyId> HiveOf(HKEY root) {
  if (root == HKEY_CLASSES_ROOT) return detail::kClassesRoot;
  if (root == HKEY_CURRENT_USER) return detail::kCurrentUser;
  if (root == HKEY_LOCAL_MACHINE) return detail::kLocalMachine;
  return std::nullopt;
}

}  // namespace

LONG SetValueOverride(HKEY root, std::u16string_view subKey, std::u16string_view valueName, DWORD type,
                      std::vector<BYTE> data) {
  const auto hive = HiveOf(root);
  const auto path = detail::SplitKeyPath(subKey);
  if (!hive || !path || !detail::IsStorableName(valueName)) return ERROR_INVALID_PARAMETER;
  // The key is made, so that a reader that opens it before reading finds it.
  UniqueKey key;
  if (LONG rc = RegCreateKeyEx(root, subKey, key.Put()); rc != ERROR_SUCCESS) return rc;
  // The path's parts are views into `subKey`, so they are copied into strings that the list can
  // keep.
  Override entry{*hive, {path->begin(), path->end()}, {std::u16string(valueName), type, std::move(data)}};
  std::lock_guard lock(OverridesMutex());
  auto& overrides = Overrides();
  // Drops an earlier entry for the same hive, path and value name, so the list holds at most one
  // and the latest setting wins.
  std::erase_if(overrides, [&](const Override& o) {
    return o.hive == entry.hive && o.parts.size() == entry.parts.size() &&
           std::equal(o.parts.begin(), o.parts.end(), entry.parts.begin(),
                      [](const auto& a, const auto& b) { return text::NameIEquals(a, b); }) &&
           text::NameIEquals(o.value.name, entry.value.name);
  });
  overrides.push_back(std::move(entry));
  detail::NoteLocalChange();
  return ERROR_SUCCESS;
}

// The keys that SetValueOverride created stay in the database.
void ClearValueOverrides() {
  std::lock_guard lock(OverridesMutex());
  Overrides().clear();
  detail::NoteLocalChange();
}

namespace detail {

std::optional<StoredValue> OverriddenValue(Store& store, KeyId id, std::u16string_view name) {
  std::lock_guard lock(OverridesMutex());
  for (const Override& o : Overrides()) {
    // The name is compared first because Find runs a query for each path component.
    if (!text::NameIEquals(o.value.name, name)) continue;
    std::vector<std::u16string_view> parts(o.parts.begin(), o.parts.end());
    // A path that no longer exists gives an empty result, which never equals `id`, so its override
    // is passed over. The value is returned as a copy and stays valid after the lock is released.
    if (store.Find(o.hive, parts) == id) return o.value;
  }
  return std::nullopt;
}

}  // namespace detail
}  // namespace dab::reg
