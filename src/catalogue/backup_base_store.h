#pragma once
// CBackupBaseStoreDao: what every catalogue store shares. A store works on one table through
// the catalogue's connection; each of its operations is one or two prepared statements with
// every text bound as a parameter. A database error inside an operation becomes XFileDetailsE
// with the operation's code and the database's own error text.

#include <memory>
#include <string>
#include <string_view>

#include "catalogue/catalogue_connection.h"
#include "platform/sqlite/database.h"
#include "catalogue/xfile_details_e.h"
#include "platform/base/win_types.h"

namespace dab::catalogue {

class CBackupBaseStoreDao {
 public:
  CBackupBaseStoreDao(const CBackupBaseStoreDao&) = delete;
  CBackupBaseStoreDao& operator=(const CBackupBaseStoreDao&) = delete;
  virtual ~CBackupBaseStoreDao() = default;

  // The catalogue file the store works on.
  const std::u16string& DatabasePath() const { return m_strDatabasePath; }
  // The table's name in brackets, as the store's queries name it ("[TFilename]").
  const std::string& TableSQL() const { return m_strTableSQL; }
  // Checks that the table and every column the store uses are there, reading no rows. Throws
  // sqlite::Error when they are not (or the file is not a catalogue).
  void VerifyTable();

 protected:
  // `table` without brackets; `columns` the store's columns after ID, comma-separated.
  CBackupBaseStoreDao(std::shared_ptr<CatalogueConnection> connection, std::string_view table,
                      std::string_view columns);

  sqlite::Database& Db() { return connection_->Get(); }
  const std::string& Columns() const { return columns_; }
  // The exception for a failure of this store, with the database's error text when there is one.
  XFileDetailsE Failure(LONG code, const sqlite::Error& error) const;
  XFileDetailsE Failure(LONG code) const;

  std::string m_strTableSQL;
  std::u16string m_strDatabasePath;

 private:
  std::shared_ptr<CatalogueConnection> connection_;
  std::string columns_;
};

}  // namespace dab::catalogue
