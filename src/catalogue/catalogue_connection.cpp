#include "catalogue/catalogue_connection.h"

#include <sqlite3.h>

#include "platform/base/text.h"
#include "platform/files/pc_files.h"

namespace dab::catalogue {
namespace {

JournalSettings journalSettings = kCatalogueJournal;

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
// changed would otherwise be written to a temporary file, page by page. The log is copied back
// into the file once it holds 4,000 pages (16 MB, as the cache) rather than SQLite's 1,000: each
// copy-back syncs twice and writes every page the log holds, and record operations spread over a
// large catalogue change pages all over it, so a longer log writes each page back fewer times.
void ConfigureCatalogueConnection(sqlite::Database& database) {
  database.SetBusyTimeout(kCatalogueBusyTimeoutMs);
  const std::string pragmas = std::string("PRAGMA journal_mode = ") + journalSettings.journalMode +
                              "; PRAGMA synchronous = " + journalSettings.synchronous +
                              "; PRAGMA cache_size = -16384; PRAGMA temp_store = MEMORY"
                              "; PRAGMA wal_autocheckpoint = 4000";
  database.Exec(pragmas.c_str());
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
