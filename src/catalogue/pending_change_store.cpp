/*
 * Keeps the changes of copies that are under way as rows of TPendingChange. AddChange writes a
 * PendingChange and answers the ID by which SetStep and DeleteChange later reach that row, while
 * Changes reads the whole table back in ID order. A database error in any of them is rethrown
 * through Failure with a code for the kind of operation.
 */
#include "catalogue/pending_change_store.h"

#include "catalogue/catalogue_text.h"

namespace dab::catalogue {
namespace {

constexpr std::string_view kColumns =
    "Action, PCPath, EPOCPath, FileType, DevVer, FileSize, FileTime, CheckSum, Attributes, Level, Step";

constexpr std::string_view kInsert =
    "INSERT INTO [TPendingChange] (Action, PCPath, EPOCPath, FileType, DevVer, FileSize, FileTime, CheckSum, "
    "Attributes, Level, Step) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)";
constexpr std::string_view kSetStep = "UPDATE [TPendingChange] SET Step = ?2 WHERE ID = ?1";
constexpr std::string_view kDelete = "DELETE FROM [TPendingChange] WHERE ID = ?1";
// ID comes first, so column n here is parameter ?n of kInsert (FileSize is 6 in both); Changes
// reads by these positions, so the two lists must change together.
constexpr std::string_view kSelect =
    "SELECT ID, Action, PCPath, EPOCPath, FileType, DevVer, FileSize, FileTime, CheckSum, Attributes, Level, Step "
    "FROM [TPendingChange] ORDER BY ID";

// An empty text is stored as NULL, which TextAt turns back into an empty text.
void BindText(sqlite::Statement& statement, int index, std::u16string_view text) {
  if (text.empty()) {
    statement.BindNull(index);
  } else {
    statement.Bind(index, ToDatabaseText(text));
  }
}

std::u16string TextAt(sqlite::Statement& statement, int column) {
  return statement.IsNull(column) ? std::u16string() : FromDatabaseText(statement.Text(column));
}

}  // namespace

CPendingChangeStoreDao::CPendingChangeStoreDao(std::shared_ptr<CatalogueConnection> connection)
    : CBackupBaseStoreDao(std::move(connection), "TPendingChange", kColumns) {}

LONG CPendingChangeStoreDao::AddChange(const PendingChange& row) {
  try {
    sqlite::Statement insert = Db().Prepare(kInsert);
    insert.Bind(1, std::int64_t{row.action});
    // Text that is not valid UTF-16 throws here, before the insert runs, and so ends as XFD_ADD
    // with no row made.
    insert.Bind(2, ToDatabaseText(row.pcPath));
    BindText(insert, 3, row.handsetPath);
    BindText(insert, 4, row.fileType);
    BindText(insert, 5, row.versionText);
    // The checksum is bound as 64 bits, so 4294967295 stays distinct from -1, not known.
    insert.Bind(6, row.fileSize)
        .Bind(7, row.fileTime)
        .Bind(8, row.checksum)
        .Bind(9, std::int64_t{row.attributes})
        .Bind(10, std::int64_t{row.level})
        .Bind(11, std::int64_t{row.step});
    insert.Run();
    return static_cast<LONG>(Db().LastInsertId());
  } catch (const sqlite::Error& error) {
    throw Failure(XFD_ADD, error);
  }
}

void CPendingChangeStoreDao::SetStep(LONG id, std::int64_t step) {
  try {
    Db().Prepare(kSetStep).Bind(1, std::int64_t{id}).Bind(2, step).Run();
    // An UPDATE that matches no row succeeds in SQL; only the change count shows that the ID is
    // missing.
    if (Db().Changes() == 0) throw Failure(XFD_UPDATE);
  } catch (const sqlite::Error& error) {
    throw Failure(XFD_UPDATE, error);
  }
}

// An ID that no row has is not an error here, unlike in SetStep.
void CPendingChangeStoreDao::DeleteChange(LONG id) {
  try {
    Db().Prepare(kDelete).Bind(1, std::int64_t{id}).Run();
  } catch (const sqlite::Error& error) {
    throw Failure(XFD_DELETE, error);
  }
}

// An error partway through throws XFD_READ, so the caller never gets a partial list.
std::vector<PendingChange> CPendingChangeStoreDao::Changes() {
  try {
    std::vector<PendingChange> rows;
    sqlite::Statement select = Db().Prepare(kSelect);
    while (select.Step()) {
      PendingChange row;
      row.id = static_cast<LONG>(select.Int(0));
      row.action = static_cast<LONG>(select.Int(1));
      row.pcPath = TextAt(select, 2);
      row.handsetPath = TextAt(select, 3);
      row.fileType = TextAt(select, 4);
      row.versionText = TextAt(select, 5);
      row.fileSize = select.Int(6);
      row.fileTime = select.Int(7);
      row.checksum = select.Int(8);
      row.attributes = static_cast<DWORD>(select.Int(9));
      row.level = static_cast<LONG>(select.Int(10));
      row.step = static_cast<LONG>(select.Int(11));
      rows.push_back(std::move(row));
    }
    return rows;
  } catch (const sqlite::Error& error) {
    throw Failure(XFD_READ, error);
  }
}

}  // namespace dab::catalogue
