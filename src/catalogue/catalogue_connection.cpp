#include "catalogue/catalogue_connection.h"

#include <sqlite3.h>

#include "platform/base/text.h"
#include "platform/files/pc_files.h"

namespace dab::catalogue {
namespace {

JournalSettings journalSettings = kCatalogueJournal;
constexpr int kCheckpointPages = 4000;  // 16 MB of log with 4 KB pages

}  // namespace

void UseJournalSettings(JournalSettings settings) { journalSettings = settings; }

std::filesystem::path CatalogueHostPath(const std::u16string& pcPath) {
  std::filesystem::path host;
  if (files::MapToHost(pcPath, &host) != ERROR_SUCCESS) {
    throw sqlite::Error(SQLITE_CANTOPEN,
                        "the catalogue path cannot be mapped to a host path: " + text::ToUtf8Lossy(pcPath));
  }
  // In a data folder that a session holds, a link there is never followed (SQLite would).
  DWORD attributes = 0;
  if (files::GetFileAttributes(pcPath, &attributes) == ERROR_SUCCESS && (attributes & files::FILE_ATTRIBUTE_REPARSE_POINT)) {
    throw sqlite::Error(SQLITE_CANTOPEN, "the catalogue file is a symbolic link: " + text::ToUtf8Lossy(pcPath));
  }
  return host;
}

sqlite::Database OpenCatalogueDatabase(const std::filesystem::path& hostFile, sqlite::Database::OpenMode mode) {
  try {
    return sqlite::Database::Open(hostFile, mode);
  } catch (const sqlite::Error& error) {
    throw sqlite::Error(error.primary(), std::string(error.what()) + ": " + hostFile.string());
  }
}

// The page cache holds the indexes of a catalogue of 100,000 records (the default 2 MB does not),
// so an operation costs the same on a large catalogue as on a small one. Temporary storage stays
// in memory: every record operation inside a group is a savepoint, whose journal of the pages it
// changed would otherwise be written to a temporary file, page by page.
//
// The log is checkpointed every kCheckpointPages pages rather than every 1,000: a run of 10,000
// files writes about 11,000 pages, and each checkpoint flushes the log and the file, a flush that
// waits behind the copies the run is writing.
//
// Every commit is durable when it returns (FULL sync), and before it, the folders the run changed
// since the last one are synced: a record or a cleared note never outlives, in a power cut, the
// disk step it tells of, and the note of a step is on the disk before the step. A commit whose
// folders cannot be synced fails.
void ConfigureCatalogueConnection(sqlite::Database& database) {
  database.SetBusyTimeout(kCatalogueBusyTimeoutMs);
  const std::string pragmas = std::string("PRAGMA journal_mode = ") + journalSettings.journalMode +
                              "; PRAGMA synchronous = " + journalSettings.synchronous +
                              "; PRAGMA cache_size = -16384; PRAGMA temp_store = MEMORY; PRAGMA wal_autocheckpoint = " +
                              std::to_string(kCheckpointPages);
  database.Exec(pragmas.c_str());
  database.SetCommitHook([] { return files::FlushChangedFolders() == 0; });
}

std::unique_ptr<sqlite::Database> OpenCatalogueFile(const std::u16string& pcPath, sqlite::Database::OpenMode mode,
                                                bool configure) {
  auto database = std::make_unique<sqlite::Database>(OpenCatalogueDatabase(CatalogueHostPath(pcPath), mode));
  if (configure && mode != sqlite::Database::OpenMode::ReadOnly) {
    ConfigureCatalogueConnection(*database);
  } else {
    database->SetBusyTimeout(kCatalogueBusyTimeoutMs);
  }
  return database;
}

sqlite::Database& CatalogueConnection::Get() {
  if (db_ == nullptr) db_ = OpenCatalogueFile(pcPath_, sqlite::Database::OpenMode::ReadWrite, configure_);
  return *db_;
}

}  // namespace dab::catalogue
