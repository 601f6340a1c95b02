#include "catalogue/lookup_store.h"

#include "catalogue/catalogue_text.h"
#include "platform/base/text.h"
#include "platform/sqlite/transaction.h"

namespace dab::catalogue {
namespace {

std::u16string_view StoredForm(std::u16string_view value) { return value.empty() ? kEmptyValueMarker : value; }

std::string FoldedKey(std::u16string_view stored) { return ToDatabaseText(text::FoldName(stored)); }

}  // namespace

CBackupLookupBaseStoreDao::CBackupLookupBaseStoreDao(std::shared_ptr<CatalogueConnection> connection,
                                                     std::string_view table)
    : CBackupBaseStoreDao(std::move(connection), table, std::string(table.substr(1)) + ", RefCount, FoldedKey"),
      column_(std::string("[").append(table.substr(1)).append("]")) {
  const std::string& t = m_strTableSQL;
  findSql_ = "SELECT ID FROM " + t + " WHERE FoldedKey = ?1";
  insertSql_ = "INSERT INTO " + t + " (" + column_ + ", RefCount, FoldedKey) VALUES (?1, 0, ?2)";
  incrementSql_ = "UPDATE " + t + " SET RefCount = RefCount + 1 WHERE ID = ?1 RETURNING RefCount";
  decrementSql_ = "UPDATE " + t + " SET RefCount = RefCount - 1 WHERE ID = ?1 RETURNING RefCount";
  deleteSql_ = "DELETE FROM " + t + " WHERE ID = ?1";
  getSql_ = "SELECT " + column_ + " FROM " + t + " WHERE ID = ?1";
}

LONG CBackupLookupBaseStoreDao::FindRow(const std::string& foldedKey) {
  sqlite::Statement find = Db().Prepare(findSql_);
  find.Bind(1, foldedKey);
  return find.Step() ? static_cast<LONG>(find.Int(0)) : 0;
}

LONG CBackupLookupBaseStoreDao::AddValue(std::u16string_view value) {
  try {
    const std::u16string_view stored = StoredForm(value);
    const std::string key = FoldedKey(stored);
    sqlite::Transaction transaction(Db());
    LONG id = FindRow(key);
    if (id == 0) {
      sqlite::Statement insert = Db().Prepare(insertSql_);
      insert.Bind(1, ToDatabaseText(stored)).Bind(2, key).Run();
      id = static_cast<LONG>(Db().LastInsertId());
    }
    IncrementRefCount(id);  // throws XFD_UPDATE itself; the transaction then undoes the row
    transaction.Commit();
    return id;
  } catch (const sqlite::Error& error) {
    throw Failure(XFD_ADD, error);
  }
}

LONG CBackupLookupBaseStoreDao::IncrementRefCount(LONG id) {
  try {
    sqlite::Statement increment = Db().Prepare(incrementSql_);
    increment.Bind(1, std::int64_t{id});
    if (!increment.Step()) throw Failure(XFD_UPDATE);
    const auto count = static_cast<LONG>(increment.Int(0));
    increment.Run();
    return count;
  } catch (const sqlite::Error& error) {
    throw Failure(XFD_UPDATE, error);
  }
}

LONG CBackupLookupBaseStoreDao::DecrementRefCount(LONG id) {
  try {
    sqlite::Transaction transaction(Db());
    LONG count = 0;
    {
      sqlite::Statement decrement = Db().Prepare(decrementSql_);
      decrement.Bind(1, std::int64_t{id});
      if (!decrement.Step()) throw Failure(XFD_DELETE);
      count = static_cast<LONG>(decrement.Int(0));
      decrement.Run();
    }
    if (count == 0) Db().Prepare(deleteSql_).Bind(1, std::int64_t{id}).Run();
    transaction.Commit();
    return count;
  } catch (const sqlite::Error& error) {
    throw Failure(XFD_DELETE, error);
  }
}

void CBackupLookupBaseStoreDao::GetValue(LONG id, std::u16string& value) {
  try {
    sqlite::Statement get = Db().Prepare(getSql_);
    get.Bind(1, std::int64_t{id});
    std::u16string found = get.Step() && !get.IsNull(0) ? FromDatabaseText(get.Text(0)) : std::u16string();
    value = found == kEmptyValueMarker ? std::u16string() : std::move(found);
  } catch (const sqlite::Error&) {
    // A text that cannot be read is reported as no text: `value` stays as it was.
  }
}

LONG CBackupLookupBaseStoreDao::FindValue(std::u16string_view value) {
  try {
    return FindRow(FoldedKey(StoredForm(value)));
  } catch (const sqlite::Error&) {
    return 0;
  }
}

}  // namespace dab::catalogue
