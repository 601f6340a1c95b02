#include "catalogue/backup_base_store.h"

#include "catalogue/catalogue_text.h"

namespace dab::catalogue {

CBackupBaseStoreDao::CBackupBaseStoreDao(std::shared_ptr<CatalogueConnection> connection, std::string_view table,
                                         std::string_view columns)
    : m_strTableSQL(std::string("[").append(table).append("]")),
      m_strDatabasePath(connection->path()),
      connection_(std::move(connection)),
      columns_(columns) {}

void CBackupBaseStoreDao::VerifyTable() {
  // Preparing the query is enough: it fails for a missing table or column and for a file that
  // is not a database.
  Db().Prepare("SELECT ID, " + columns_ + " FROM " + m_strTableSQL);
}

XFileDetailsE CBackupBaseStoreDao::Failure(LONG code, const sqlite::Error& error) const {
  return DatabaseFailure(code, error, m_strDatabasePath);
}

XFileDetailsE CBackupBaseStoreDao::Failure(LONG code) const { return XFileDetailsE(code, {}, m_strDatabasePath); }

}  // namespace dab::catalogue
