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
    throw db::Error(SQLITE_CANTOPEN, "the catalogue path cannot be mapped to a host path: " + text::ToUtf8Lossy(pcPath));
  }
  return host;
}

// The page cache holds the indexes of a catalogue of 100,000 records (the default 2 MB does not),
// so an operation costs the same on a large catalogue as on a small one.
void ConfigureCatalogueConnection(db::Database& database) {
  sqlite3_busy_timeout(database.get(), kCatalogueBusyTimeoutMs);
  const std::string pragmas = std::string("PRAGMA journal_mode = ") + journalSettings.journalMode +
                              "; PRAGMA synchronous = " + journalSettings.synchronous + "; PRAGMA cache_size = -16384";
  database.Exec(pragmas.c_str());
}

std::unique_ptr<db::Database> OpenCatalogueFile(const std::u16string& pcPath, db::Database::OpenMode mode,
                                                bool configure) {
  auto database = std::make_unique<db::Database>(CatalogueHostPath(pcPath), mode);
  if (configure && mode != db::Database::OpenMode::ReadOnly) {
    ConfigureCatalogueConnection(*database);
  } else {
    sqlite3_busy_timeout(database->get(), kCatalogueBusyTimeoutMs);
  }
  return database;
}

db::Database& CatalogueConnection::Get() {
  if (db_ == nullptr) db_ = OpenCatalogueFile(pcPath_, db::Database::OpenMode::ReadWrite, configure_);
  return *db_;
}

}  // namespace dab::catalogue
