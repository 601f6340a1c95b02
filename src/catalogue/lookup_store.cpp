#include "catalogue/lookup_store.h"

#include "catalogue/catalogue_text.h"
#include "platform/base/text.h"
#include "platform/sqlite/transaction.h"

namespace dab::catalogue {
namespace {

// The empty text and the marker text share one row, and GetValue gives both back as empty.
std::u16string_view StoredForm(std::u16string_view value) { return value.empty() ? kEmptyValueMarker : value; }

}  // namespace

// For TFilename, substr(1) gives the column Filename, bare in the list for the base class and as
// [Filename] in the statements below.
CBackupLookupBaseStoreDao::CBackupLookupBaseStoreDao(std::shared_ptr<CatalogueConnection> connection,
                                                     std::string_view table)
    : CBackupBaseStoreDao(std::move(connection), table, std::string(table.substr(1)) + ", RefCount, FoldedKey"),
      column_(std::string("[").append(table.substr(1)).append("]")) {
  const std::string& t = m_strTableSQL;
  findSql_ = "SELECT ID FROM " + t + " WHERE FoldedKey = ?1";
  // A new row is made with the reference that is taken on it.
  insertSql_ = "INSERT INTO " + t + " (" + column_ + ", RefCount, FoldedKey) VALUES (?1, 1, ?2)";
  incrementSql_ = "UPDATE " + t + " SET RefCount = RefCount + 1 WHERE ID = ?1";
  addSql_ = "UPDATE " + t + " SET RefCount = RefCount + ?2 WHERE ID = ?1";
  countSql_ = "SELECT RefCount FROM " + t + " WHERE ID = ?1";
  setCountSql_ = "UPDATE " + t + " SET RefCount = ?2 WHERE ID = ?1";
  deleteSql_ = "DELETE FROM " + t + " WHERE ID = ?1";
  getSql_ = "SELECT " + column_ + " FROM " + t + " WHERE ID = ?1";
}

bool CBackupLookupBaseStoreDao::KeptHolds() {
  sqlite::Database& db = Db();
  if (db.InTransaction() && db.StateSerial() == keptSerial_) return true;
  kept_.clear();
  keptTexts_.clear();
  keptSerial_ = db.StateSerial();
  return db.InTransaction();
}

LONG CBackupLookupBaseStoreDao::KeptId(const std::u16string& folded) {
  if (!KeptHolds()) return 0;
  auto found = kept_.find(folded);
  return found == kept_.end() ? 0 : found->second;
}

void CBackupLookupBaseStoreDao::Keep(std::u16string folded, LONG id) {
  if (KeptHolds()) kept_[std::move(folded)] = id;
}

void CBackupLookupBaseStoreDao::Unkeep(LONG id) {
  std::erase_if(kept_, [id](const auto& entry) { return entry.second == id; });
  keptTexts_.erase(id);
}

LONG CBackupLookupBaseStoreDao::FindRow(const std::string& foldedKey) {
  sqlite::Statement find = Db().Prepare(findSql_);
  find.Bind(1, foldedKey);
  return find.Step() ? static_cast<LONG>(find.Int(0)) : 0;
}

LONG CBackupLookupBaseStoreDao::AddValue(std::u16string_view value, bool* created) {
  if (created != nullptr) *created = false;
  try {
    const std::u16string_view stored = StoredForm(value);
    std::u16string folded = text::FoldName(stored);
    LONG id = KeptId(folded);
    // One statement writes, so a failure leaves the table as it was.
    if (id == 0) {
      const std::string key = ToDatabaseText(folded);
      id = FindRow(key);
      if (id == 0) {
        // A new row starts at 1, so TakeReference is not called for it; adding the same text again
        // in other letter case finds this row and brings the count to 2.
        Db().Prepare(insertSql_).Bind(1, ToDatabaseText(stored)).Bind(2, key).Run();
        const auto made = static_cast<LONG>(Db().LastInsertId());
        Keep(std::move(folded), made);
        if (created != nullptr) *created = true;
        return made;
      }
    }
    TakeReference(id);
    Keep(std::move(folded), id);
    return id;
  } catch (const sqlite::Error& error) {
    throw Failure(XFD_ADD, error);
  }
}

void CBackupLookupBaseStoreDao::TakeReference(LONG id) {
  // The row is there: it was found or kept in this transaction, and a row is deleted only with
  // its last reference, changes still waiting included.
  if (Deferring()) {
    changes_->Add({index_, id}, 1);
    return;
  }
  try {
    Db().Prepare(incrementSql_).Bind(1, std::int64_t{id}).Run();
  } catch (const sqlite::Error& error) {
    throw Failure(XFD_UPDATE, error);
  }
  // SQLite reports success for an UPDATE that matches no row; only the change count shows that the
  // ID is missing.
  if (Db().Changes() == 0) throw Failure(XFD_UPDATE);
}

// Adds to RefCount instead of setting it, because the stored count does not yet include the
// waiting change; `delta` may be negative.
void CBackupLookupBaseStoreDao::WritePending(LONG id, LONG delta) {
  try {
    Db().Prepare(addSql_).Bind(1, std::int64_t{id}).Bind(2, std::int64_t{delta}).Run();
  } catch (const sqlite::Error& error) {
    throw Failure(XFD_UPDATE, error);
  }
  if (Db().Changes() == 0) throw Failure(XFD_UPDATE);
}

LONG CBackupLookupBaseStoreDao::IncrementRefCount(LONG id) {
  try {
    sqlite::Transaction transaction(Db());
    // Written at once: this savepoint may roll back on its own.
    Db().Prepare(incrementSql_).Bind(1, std::int64_t{id}).Run();
    if (Db().Changes() == 0) throw Failure(XFD_UPDATE);
    sqlite::Statement count = Db().Prepare(countSql_);
    count.Bind(1, std::int64_t{id});
    if (!count.Step()) throw Failure(XFD_UPDATE);
    // With 3 stored after the update and -1 waiting, the caller gets 2.
    const auto result = static_cast<LONG>(count.Int(0) + (Deferring() ? changes_->Pending({index_, id}) : 0));
    count.Reset();
    transaction.Commit();
    return result;
  } catch (const sqlite::Error& error) {
    throw Failure(XFD_UPDATE, error);
  }
}

LONG CBackupLookupBaseStoreDao::DecrementRefCount(LONG id) {
  try {
    LONG left = 0;
    {
      sqlite::Statement count = Db().Prepare(countSql_);
      count.Bind(1, std::int64_t{id});
      if (!count.Step()) throw Failure(XFD_DELETE);
      const LONG pending = Deferring() ? changes_->Pending({index_, id}) : 0;
      // Stored 1 with 2 waiting leaves 2, so the row stays although RefCount alone would fall to
      // 0; stored 2 with -1 waiting leaves 0 and the row goes.
      left = static_cast<LONG>(count.Int(0) + pending - 1);
    }
    // Only one statement writes, so a failure leaves the table as it was. The last reference
    // deletes the row at once, as without waiting changes: a text met again later gets a new row.
    if (left == 0) {
      Db().Prepare(deleteSql_).Bind(1, std::int64_t{id}).Run();
      // A change left waiting would later be written to a row that is gone and fail with
      // XFD_UPDATE. Take logs the removal, so dropping the frame brings the change back.
      if (Deferring()) changes_->Take({index_, id});
      // Otherwise AddValue could find the kept ID and take a reference on the deleted row.
      Unkeep(id);
    } else if (Deferring()) {
      changes_->Add({index_, id}, -1);
    } else {
      Db().Prepare(setCountSql_).Bind(1, std::int64_t{id}).Bind(2, std::int64_t{left}).Run();
    }
    return left;
  } catch (const sqlite::Error& error) {
    throw Failure(XFD_DELETE, error);
  }
}

void CBackupLookupBaseStoreDao::ReleaseHeld(LONG id) {
  if (Deferring()) {
    changes_->Add({index_, id}, -1);
    return;
  }
  try {
    Db().Prepare(addSql_).Bind(1, std::int64_t{id}).Bind(2, std::int64_t{-1}).Run();
  } catch (const sqlite::Error& error) {
    throw Failure(XFD_DELETE, error);
  }
  if (Db().Changes() == 0) throw Failure(XFD_DELETE);
}

void CBackupLookupBaseStoreDao::GetValue(LONG id, std::u16string& value) {
  try {
    const bool keeping = KeptHolds();
    if (keeping) {
      if (auto kept = keptTexts_.find(id); kept != keptTexts_.end()) {
        value = kept->second;
        return;
      }
    }
    sqlite::Statement get = Db().Prepare(getSql_);
    get.Bind(1, std::int64_t{id});
    const bool there = get.Step() && !get.IsNull(0);
    std::u16string found = there ? FromDatabaseText(get.Text(0)) : std::u16string();
    value = found == kEmptyValueMarker ? std::u16string() : std::move(found);
    // A row's text never changes while the row lasts (a text met again after its row went gets
    // a new ID), and its deletion here is unkept.
    if (keeping && there) keptTexts_.emplace(id, value);
  } catch (const sqlite::Error&) {
    // A text that cannot be read is reported as no text: `value` stays as it was.
  }
}

// Takes no reference. A found ID is kept so that a following AddValue skips the query; a miss is
// not kept, so it is queried again.
LONG CBackupLookupBaseStoreDao::FindValue(std::u16string_view value) {
  try {
    std::u16string folded = text::FoldName(StoredForm(value));
    if (const LONG kept = KeptId(folded)) return kept;
    const LONG id = FindRow(ToDatabaseText(folded));
    if (id != 0) Keep(std::move(folded), id);
    return id;
  } catch (const sqlite::Error&) {
    return 0;
  }
}

}  // namespace dab::catalogue
