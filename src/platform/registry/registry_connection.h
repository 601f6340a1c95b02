#pragma once
// The process's connection to the registry database and its table of open key handles.
//
// The database is opened on first use and reopened when the process is pointed at another
// file (UseRegistryFile, SetHomeFolder) or after fork(). Nothing read from it is kept between
// calls: another process may change it at any time. Every call runs under one process-wide
// lock; SQLite's file locks (WAL mode, busy timeout) order the processes that share the file.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>

#include "platform/base/win_types.h"
#include "platform/registry/registry.h"
#include "platform/registry/registry_store.h"
#include "platform/sqlite/database.h"

namespace dab::reg::detail {

// Handles of the keys this process has open, mapped to the keys they name.
class HandleTable {
 public:
  HKEY Add(KeyId id);
  std::optional<KeyId> Find(HKEY handle) const;
  bool Remove(HKEY handle);
  void Clear() { keys_.clear(); }

 private:
  std::uintptr_t next_ = 0x100;
  std::unordered_map<std::uintptr_t, KeyId> keys_;
};

struct Session {
  sqlite::Database& db;
  HandleTable& handles;
  std::uint64_t opening = 0;  // counts the openings of the database in this process
};

// Runs `work` on the open database under the registry lock. A database failure (it cannot be
// opened, it is damaged, it stays busy) becomes a Win32 error number, and LastRegistryError()
// tells what happened and to which file.
LONG WithDatabase(const std::function<LONG(Session&)>& work);
// Counts a change of what this process reads from the registry that no write to the database
// shows (an override of a value): LocalChangeCount grows.
void NoteLocalChange();
// Runs `work` on the handle table alone, under the registry lock (closing a handle needs no
// database).
LONG WithHandles(const std::function<LONG(HandleTable&)>& work);

}  // namespace dab::reg::detail
