// The Win32-style registry calls on top of the store: handles, paths and result codes.

#include "platform/registry/registry.h"

#include <algorithm>
#include <cstring>

#include "platform/registry/registry_connection.h"
#include "platform/registry/registry_store.h"
#include "platform/registry/value_overrides.h"
#include "platform/sqlite/transaction.h"

namespace dab::reg {
namespace {

using detail::KeyId;
using detail::Session;
using detail::Store;
using Mode = sqlite::Transaction::Mode;

// The hives have fixed handle values that are not in the handle table, so every use of a handle
// has to test for them first. Nothing is returned for any other handle.
std::optional<KeyId> PredefinedKey(HKEY key) {
  if (key == HKEY_CLASSES_ROOT) return detail::kClassesRoot;
  if (key == HKEY_CURRENT_USER) return detail::kCurrentUser;
  if (key == HKEY_LOCAL_MACHINE) return detail::kLocalMachine;
  return std::nullopt;
}

// The key a handle names, or the error its use reports.
LONG Resolve(Session& session, Store& store, HKEY handle, KeyId* id) {
  // Hive handles map straight to their key ids, so they keep working after CloseRegistry has
  // emptied the handle table.
  if (auto hive = PredefinedKey(handle)) {
    *id = *hive;
    return ERROR_SUCCESS;
  }
  auto found = session.handles.Find(handle);
  if (!found) return ERROR_INVALID_HANDLE;
  if (!store.KeyExists(*found)) return ERROR_KEY_DELETED;  // deleted through another handle
  *id = *found;
  return ERROR_SUCCESS;
}

// Runs `work` on the key behind `handle` inside one transaction, committed when work succeeds.
template <typename Work>
LONG OnKey(HKEY handle, Mode mode, Work&& work) {
  // WithDatabase holds the connection's mutex while `work` runs, and that mutex is not recursive:
  // `work` must use the store and session it is given and never call a Reg function, which would
  // deadlock. Database errors thrown inside leave as exceptions, and WithDatabase turns them into
  // result codes.
  return detail::WithDatabase([&](Session& session) -> LONG {
    sqlite::Transaction transaction(session.db, mode);
    Store store(session.db);
    KeyId id = 0;
    if (LONG rc = Resolve(session, store, handle, &id); rc != ERROR_SUCCESS) return rc;
    LONG rc = work(session, store, id);
    // Any other result returns without a commit, so `work` must report success for its changes to
    // be kept.
    if (rc == ERROR_SUCCESS) transaction.Commit();
    return rc;
  });
}

// Shared by create and open, which differ in the transaction mode and in what happens to a missing
// key. Once `result` is known to be non-null it is set to Null, so a caller finds no stale handle
// after a later failure.
LONG OpenOrCreate(HKEY parent, std::u16string_view subKey, HKEY* result, DWORD* disposition, bool create) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = HKEY::Null;
  auto path = detail::SplitKeyPath(subKey);
  if (!path) return ERROR_INVALID_PARAMETER;
  return detail::WithDatabase([&](Session& session) -> LONG {
    sqlite::Transaction transaction(session.db, create ? Mode::Write : Mode::Read);
    Store store(session.db);
    KeyId id = 0;
    if (LONG rc = Resolve(session, store, parent, &id); rc != ERROR_SUCCESS) return rc;
    // Stays false when opening, and the disposition then reports an existing key.
    bool created = false;
    if (create) {
      id = store.Create(id, *path, &created);
    } else {
      auto found = store.Find(id, *path);
      if (!found) return ERROR_FILE_NOT_FOUND;
      id = *found;
    }
    transaction.Commit();
    // Handed out only once the key is there for good.
    if (disposition != nullptr) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *result = session.handles.Add(id);
    return ERROR_SUCCESS;
  });
}

}  // namespace

LONG RegCreateKeyEx(HKEY parent, std::u16string_view subKey, HKEY* result, DWORD* disposition) {
  return OpenOrCreate(parent, subKey, result, disposition, true);
}

LONG RegOpenKeyEx(HKEY parent, std::u16string_view subKey, HKEY* result) {
  return OpenOrCreate(parent, subKey, result, nullptr, false);
}

// Needs only the handle table, so closing a key does not open the database. Closing a hive
// succeeds and does nothing; closing another handle twice gives ERROR_INVALID_HANDLE the second
// time.
LONG RegCloseKey(HKEY key) {
  if (PredefinedKey(key)) return ERROR_SUCCESS;
  return detail::WithHandles([&](detail::HandleTable& handles) -> LONG {
    return handles.Remove(key) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
  });
}

LONG RegQueryValueEx(HKEY key, std::u16string_view valueName, DWORD* type, BYTE* data, DWORD* dataLength) {
  // A buffer without a length cannot be filled, as its size is unknown. The reverse, a length
  // without a buffer, asks for the size.
  if (data != nullptr && dataLength == nullptr) return ERROR_INVALID_PARAMETER;
  // A name that cannot be stored cannot be present either, so reading reports it as absent, where
  // RegSetValueEx calls it an invalid parameter.
  if (!detail::IsStorableName(valueName)) return ERROR_FILE_NOT_FOUND;
  return OnKey(key, Mode::Read, [&](Session&, Store& store, KeyId id) -> LONG {
    // The override is asked first because it stands in for the stored value, even when none is
    // stored.
    auto value = detail::OverriddenValue(store, id, valueName);
    if (!value) value = store.Value(id, valueName);
    if (!value) return ERROR_FILE_NOT_FOUND;
    if (type != nullptr) *type = value->type;
    const auto size = static_cast<DWORD>(value->data.size());
    // With a 4-byte buffer and a 10-byte value, *dataLength becomes 10 and the buffer stays
    // untouched; `type` has already been set.
    if (data != nullptr && *dataLength < size) {
      *dataLength = size;
      return ERROR_MORE_DATA;
    }
    // An empty value is skipped because its vector may have a null data pointer, which memcpy must
    // not be given.
    if (data != nullptr && size != 0) std::memcpy(data, value->data.data(), size);
    if (dataLength != nullptr) *dataLength = size;
    return ERROR_SUCCESS;
  });
}

LONG RegSetValueEx(HKEY key, std::u16string_view valueName, DWORD type, const BYTE* data, DWORD dataLength) {
  // Null data with length zero is allowed and stores an empty value.
  if (data == nullptr && dataLength != 0) return ERROR_INVALID_PARAMETER;
  if (!detail::IsStorableName(valueName)) return ERROR_INVALID_PARAMETER;
  std::span<const BYTE> bytes = data == nullptr ? std::span<const BYTE>{} : std::span<const BYTE>{data, dataLength};
  return OnKey(key, Mode::Write, [&](Session&, Store& store, KeyId id) -> LONG {
    store.SetValue(id, valueName, type, bytes);
    return ERROR_SUCCESS;
  });
}

LONG RegDeleteValue(HKEY key, std::u16string_view valueName) {
  if (!detail::IsStorableName(valueName)) return ERROR_FILE_NOT_FOUND;
  return OnKey(key, Mode::Write, [&](Session&, Store& store, KeyId id) -> LONG {
    return store.DeleteValue(id, valueName) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
  });
}

LONG RegDeleteKey(HKEY parent, std::u16string_view subKey) {
  auto path = detail::SplitKeyPath(subKey);
  if (!path) return ERROR_INVALID_PARAMETER;
  return OnKey(parent, Mode::Write, [&](Session&, Store& store, KeyId id) -> LONG {
    auto target = store.Find(id, *path);
    if (!target) return ERROR_FILE_NOT_FOUND;
    // An empty subKey leads to the parent itself, so the target can be a hive, which must not be
    // deleted.
    if (detail::IsHive(*target) || store.HasChildren(*target)) return ERROR_ACCESS_DENIED;
    store.DeleteKey(*target);
    return ERROR_SUCCESS;
  });
}

// Unlike RegDeleteKey it does not refuse a key with subkeys. The whole removal is one transaction,
// so a failure part-way leaves the tree as it was.
LONG RegDeleteTree(HKEY parent, std::u16string_view subKey) {
  auto path = detail::SplitKeyPath(subKey);
  if (!path) return ERROR_INVALID_PARAMETER;
  return OnKey(parent, Mode::Write, [&](Session&, Store& store, KeyId id) -> LONG {
    auto target = store.Find(id, *path);
    if (!target) return ERROR_FILE_NOT_FOUND;
    // The parent named by an empty subKey and the hives are emptied but kept; other targets go
    // together with their contents.
    if (path->empty() || detail::IsHive(*target)) {
      store.ClearKey(*target);
    } else {
      store.DeleteTree(*target);
    }
    return ERROR_SUCCESS;
  });
}

// Each call is its own transaction and the index counts the children present at that moment.
// Deleting child 0 makes the former child 1 the new child 0, so a loop that deletes as it goes
// should keep asking for index 0.
LONG RegEnumKey(HKEY key, DWORD index, std::u16string* name) {
  return OnKey(key, Mode::Read, [&](Session&, Store& store, KeyId id) -> LONG {
    auto child = store.ChildAt(id, index);
    if (!child) return ERROR_NO_MORE_ITEMS;
    if (name != nullptr) *name = std::move(child->name);
    return ERROR_SUCCESS;
  });
}

// The outputs are optional and sized here, so there is no buffer to outgrow and no
// ERROR_MORE_DATA.
LONG RegEnumValue(HKEY key, DWORD index, std::u16string* name, DWORD* type, std::vector<BYTE>* data) {
  return OnKey(key, Mode::Read, [&](Session&, Store& store, KeyId id) -> LONG {
    auto value = store.ValueAt(id, index);
    if (!value) return ERROR_NO_MORE_ITEMS;
    if (name != nullptr) *name = std::move(value->name);
    if (type != nullptr) *type = value->type;
    if (data != nullptr) *data = std::move(value->data);
    return ERROR_SUCCESS;
  });
}

}  // namespace dab::reg

namespace dab::reg {

std::optional<ChangeMark> RegistryChangeMark() {
  ChangeMark mark;
  // All three numbers are read under one hold of the connection lock, so no other thread of this
  // process can write or reopen the database between them. The opening is part of the mark because
  // the other two counts belong to one connection and could repeat after a reopen.
  const LONG rc = detail::WithDatabase([&](Session& session) -> LONG {
    mark.opening = session.opening;
    mark.ownChanges = session.db.TotalChanges();
    mark.dataVersion = session.db.DataVersion();
    return ERROR_SUCCESS;
  });
  if (rc != ERROR_SUCCESS) return std::nullopt;
  return mark;
}

}  // namespace dab::reg
