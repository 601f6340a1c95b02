#include "platform/registry/registry_connection.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <atomic>
#include <mutex>

#include "platform/registry/home.h"
#include "platform/sqlite/transaction.h"

namespace dab::reg::detail {
namespace {

namespace fs = std::filesystem;

// Long enough for another process's transaction (an import of a large file) to finish.
constexpr int kBusyTimeoutMs = 30000;

// A failure with the Win32 number it reports and the message LastRegistryError() gives.
struct Failure {
  LONG code;
  std::string message;
};

LONG CodeFor(const sqlite::Error& error) {
  switch (error.primary()) {
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
      return ERROR_REGISTRY_CORRUPT;
    case SQLITE_CANTOPEN:
      return ERROR_CANTOPEN;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return ERROR_BUSY;
    case SQLITE_FULL:
      return ERROR_DISK_FULL;
    case SQLITE_IOERR:
    case SQLITE_READONLY:
    case SQLITE_PERM:
      return ERROR_CANTWRITE;
    case SQLITE_NOMEM:
      return ERROR_OUTOFMEMORY;
    default:
      return ERROR_BADDB;
  }
}

// LocalChangeCount.
std::atomic<std::uint64_t> localChanges{0};

class Connection {
 public:
  std::mutex lock;
  HandleTable handles;
  std::optional<fs::path> chosenFile;  // UseRegistryFile; otherwise registry.db in the home
  std::string lastError;

  // The open database for the file the process uses now.
  sqlite::Database& Get() {
    fs::path file = File();
    if (db_ && openedBy_ != getpid()) {
      db_.Abandon();  // inherited through fork(): the parent still owns it
    }
    if (db_ && file != openedFile_) Close();
    if (!db_) {
      db_ = Open(file);
      openedFile_ = file;
      openedBy_ = getpid();
      ++openings_;
      localChanges.fetch_add(1, std::memory_order_release);  // another file, other values
    }
    return db_;
  }

  void Close() {
    if (db_ && openedBy_ != getpid()) db_.Abandon();
    db_ = sqlite::Database();
    handles.Clear();  // their keys belong to the database that was closed
  }

  fs::path File() const { return chosenFile ? *chosenFile : HomeFolder() / "registry.db"; }
  const fs::path& OpenedFile() const { return openedFile_; }
  std::uint64_t Openings() const { return openings_; }

 private:
  sqlite::Database Open(const fs::path& file) {
    if (!chosenFile) {
      if (auto error = EnsureHomeFolder()) throw Failure{ERROR_CANTOPEN, *error};
    }
    CreateEmptyFile(file);
    try {
      auto db = sqlite::Database::Open(file, sqlite::Database::OpenMode::ReadWrite);
      db.SetBusyTimeout(kBusyTimeoutMs);
      // Only reads until the file is known to be ours: a file that is not a database, or is
      // another program's, is reported before anything has been written to it.
      if (HasSchema(db)) CheckOurs(db, file);
      db.Exec("PRAGMA journal_mode = WAL");
      db.Exec("PRAGMA synchronous = FULL");
      if (!HasSchema(db)) {
        sqlite::Transaction create(db, sqlite::Transaction::Mode::Write);
        if (!HasSchema(db)) CreateSchema(db);  // another process may have been first
        create.Commit();
        CheckOurs(db, file);
      }
      return db;
    } catch (const sqlite::Error& error) {
      throw Failure{CodeFor(error), "cannot open registry database " + file.string() + ": " + error.what()};
    }
  }

  // The database file is made by us, 0600, so SQLite's journal files (which copy its mode) are
  // private too. An existing file is never touched.
  static void CreateEmptyFile(const fs::path& file) {
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::fchmod(fd, 0600);
      ::close(fd);
      return;
    }
    if (errno == EEXIST) return;
    throw Failure{ERROR_CANTOPEN, "cannot create registry database " + file.string() + ": " + std::strerror(errno)};
  }

  static void CheckOurs(sqlite::Database& db, const fs::path& file) {
    if (auto why = CheckSchema(db)) {
      throw Failure{ERROR_REGISTRY_CORRUPT, "cannot use registry database " + file.string() + ": " + *why};
    }
  }

  sqlite::Database db_;
  fs::path openedFile_;
  pid_t openedBy_ = 0;
  std::uint64_t openings_ = 0;
};

Connection& TheConnection();

// At exit the database is closed, which folds the WAL file back into registry.db, so that the
// file alone holds everything (someone may copy it as a backup).
void CloseAtExit() {
  auto& connection = TheConnection();
  std::lock_guard guard(connection.lock);
  connection.Close();
}

// Never destroyed: a key closed by another static's destructor at exit must still find it.
Connection& TheConnection() {
  static auto* connection = [] {
    auto* made = new Connection;
    std::atexit(CloseAtExit);
    return made;
  }();
  return *connection;
}

}  // namespace

HKEY HandleTable::Add(KeyId id) {
  auto handle = next_++;
  keys_[handle] = id;
  return HKEY{handle};
}

std::optional<KeyId> HandleTable::Find(HKEY handle) const {
  auto found = keys_.find(static_cast<std::uintptr_t>(handle));
  if (found == keys_.end()) return std::nullopt;
  return found->second;
}

bool HandleTable::Remove(HKEY handle) { return keys_.erase(static_cast<std::uintptr_t>(handle)) != 0; }

LONG WithDatabase(const std::function<LONG(Session&)>& work) {
  auto& connection = TheConnection();
  std::lock_guard guard(connection.lock);
  // Counted whatever happens to the work (a write that fails half-way may still have changed rows).
  struct CountWrites {
    sqlite::Database* db = nullptr;
    std::int64_t before = 0;
    ~CountWrites() {
      if (db != nullptr && *db && db->TotalChanges() != before) localChanges.fetch_add(1, std::memory_order_release);
    }
  } count;
  try {
    sqlite::Database& db = connection.Get();
    count = CountWrites{&db, db.TotalChanges()};
    Session session{db, connection.handles, connection.Openings()};
    return work(session);
  } catch (const Failure& failure) {
    connection.lastError = failure.message;
    connection.Close();
    return failure.code;
  } catch (const sqlite::Error& error) {
    LONG code = CodeFor(error);
    const auto file = connection.OpenedFile().string();
    connection.lastError = code == ERROR_REGISTRY_CORRUPT
                               ? "registry database " + file + " is damaged: " + error.what()
                               : "registry database " + file + ": " + error.what();
    if (code == ERROR_REGISTRY_CORRUPT) connection.Close();
    return code;
  } catch (const std::bad_alloc&) {
    connection.lastError = "out of memory";
    return ERROR_OUTOFMEMORY;
  }
}

void NoteLocalChange() { localChanges.fetch_add(1, std::memory_order_release); }

LONG WithHandles(const std::function<LONG(HandleTable&)>& work) {
  auto& connection = TheConnection();
  std::lock_guard guard(connection.lock);
  return work(connection.handles);
}

}  // namespace dab::reg::detail

namespace dab::reg {

std::uint64_t LocalChangeCount() { return detail::localChanges.load(std::memory_order_acquire); }

void UseRegistryFile(const std::filesystem::path& file) {
  auto& connection = detail::TheConnection();
  std::lock_guard guard(connection.lock);
  if (file.empty()) {
    connection.chosenFile.reset();
  } else {
    connection.chosenFile = std::filesystem::absolute(file);
  }
  detail::localChanges.fetch_add(1, std::memory_order_release);
}

std::filesystem::path RegistryFile() {
  auto& connection = detail::TheConnection();
  std::lock_guard guard(connection.lock);
  return connection.File();
}

void CloseRegistry() {
  auto& connection = detail::TheConnection();
  std::lock_guard guard(connection.lock);
  connection.Close();
}

std::string LastRegistryError() {
  auto& connection = detail::TheConnection();
  std::lock_guard guard(connection.lock);
  return connection.lastError;
}

bool IsRegistryFailure(LONG code) {
  switch (code) {
    case ERROR_REGISTRY_CORRUPT:
    case ERROR_CANTOPEN:
    case ERROR_CANTWRITE:
    case ERROR_BADDB:
    case ERROR_BUSY:
    case ERROR_DISK_FULL:
    case ERROR_OUTOFMEMORY:
      return true;
    default:
      return false;
  }
}

}  // namespace dab::reg
