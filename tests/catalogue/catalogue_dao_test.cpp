// The catalogue database object: its file path, the check, creation without ever overwriting,
// the six stores, and record operations that take and release references as one transaction.

#include <gtest/gtest.h>

#include "catalogue/catalogue_fixture.h"
#include "catalogue/table_defs.h"
#include "platform/sqlite/transaction.h"

namespace dab::catalogue::test {
namespace {

using CatalogueDaoTest = CatalogueTest;

// The parameters are ordered by how often tests vary them, but the fields go name, location,
// drive, folder, type. The drive is fixed, so records made with the defaults share location, drive
// and type rows.
FileDetailValues Values(std::u16string name, std::u16string folder, std::u16string location = u"D:\\Data",
                        std::u16string type = u"EPOC32.App") {
  return {std::move(name), std::move(location), u"Internal", std::move(folder), std::move(type)};
}

// Takes in all columns of the five lookup tables, so two equal dumps mean that no text, id or
// count has changed. The records themselves are left out, which lets a test change them and still
// compare the rest.
std::vector<std::string> LookupDump(const std::filesystem::path& file) {
  std::vector<std::string> all;
  for (const char* table : {"TBackupLocation", "TDriveID", "TFilename", "TFilePath", "TFileType"}) {
    for (auto& row : Rows(file, std::string("SELECT * FROM ") + table + " ORDER BY ID")) all.push_back(row);
  }
  return all;
}

// Skipping the first letter turns the table name into the name of its text column, as TFilePath
// becomes FilePath. A row then reads "Docs|2", the text and its count.
std::vector<std::string> LookupRows(const std::filesystem::path& file, const char* table) {
  return Rows(file, std::string("SELECT ") + (table + 1) + ", RefCount FROM " + table + " ORDER BY ID");
}

TEST(CataloguePath, FolderNameAndExtension) {
  // A backslash at the end of the folder is not doubled, and an empty folder still gets one in
  // front of the name.
  EXPECT_EQ(CatalogueFilePath(u"D:\\Data\\backup", u"Phone"), u"D:\\Data\\backup\\Phone.mdb");
  EXPECT_EQ(CatalogueFilePath(u"D:\\Data\\backup\\", u"Phone"), u"D:\\Data\\backup\\Phone.mdb");
  EXPECT_EQ(CatalogueFilePath(u"", u"Phone"), u"\\Phone.mdb");
}

TEST_F(CatalogueDaoTest, CreatedFileHasTheSixTablesInOrderWithTheirColumns) {
  auto catalogue = NewCatalogue();
  EXPECT_TRUE(catalogue->VerifyDatabase());
  // The pattern keeps out SQLite's own tables, whose names begin with sqlite_, and the rowid order
  // is the order of creation. TPendingChange is not among the tables that this object makes.
  EXPECT_EQ(Rows(CatalogueHost(), "SELECT name FROM sqlite_master WHERE type = 'table' AND name LIKE 'T%' ORDER BY rowid"),
            (std::vector<std::string>{"TFileDetails", "TBackupLocation", "TDriveID", "TFilename", "TFilePath",
                                      "TFileType"}));
  EXPECT_EQ(Rows(CatalogueHost(), "SELECT name || ' ' || type FROM pragma_table_info('TFileDetails')"),
            (std::vector<std::string>{"ID INTEGER", "Filename INTEGER", "BackupLocation INTEGER",
                                      "DriveLetter INTEGER", "DriveID INTEGER", "FilePath INTEGER", "FileDate REAL",
                                      "ArchiveLevel INTEGER", "FileSize INTEGER", "EPOCFileType INTEGER",
                                      "CheckSum INTEGER", "DevVer TEXT"}));
  EXPECT_EQ(Rows(CatalogueHost(), "SELECT name FROM pragma_table_info('TDriveID')"),
            (std::vector<std::string>{"ID", "DriveID", "RefCount", "FoldedKey"}));
}

TEST_F(CatalogueDaoTest, VerifyAnswersFalseForFilesThatAreNoCatalogue) {
  std::filesystem::create_directories(Host("Data/backup"));
  CBackupCatalogueDao catalogue(u"D:\\Data\\backup", kDevice);
  // SQLite can create a missing file merely by opening it. The check must not do so, because an
  // empty file left behind would stand in the way of CreateDatabase.
  EXPECT_FALSE(catalogue.VerifyDatabase());  // missing
  EXPECT_FALSE(std::filesystem::exists(CatalogueHost()));

  WriteBytes(CatalogueHost(), "this is not a database, only some text that is long enough to be a header\n");
  EXPECT_FALSE(catalogue.VerifyDatabase());
  // The answer is only false, without an exception, so the reason has to be asked for separately.
  EXPECT_NE(catalogue.VerifyFailure().find("not a database"), std::string::npos) << catalogue.VerifyFailure();

  // This file has the same extension as a catalogue but another format, so the name of a file is
  // no proof that it can be used.
  std::filesystem::copy_file(DABACKUP_CATALOGUE_FIXTURES "/jet3/testV1997.mdb", CatalogueHost(),
                             std::filesystem::copy_options::overwrite_existing);
  EXPECT_FALSE(catalogue.VerifyDatabase());
}

TEST_F(CatalogueDaoTest, VerifyAnswersFalseWhenATableOrColumnIsMissing) {
  // Each change spoils a whole catalogue in one place, so a check that forgets one of the six
  // tables fails in the round of that table. The last change keeps all tables and takes away only
  // a column.
  const std::string changes[] = {"DROP TABLE TFileDetails", "DROP TABLE TBackupLocation", "DROP TABLE TDriveID",
                                 "DROP TABLE TFilename",    "DROP TABLE TFilePath",       "DROP TABLE TFileType",
                                 "ALTER TABLE TFileType RENAME COLUMN RefCount TO Count"};
  for (const std::string& change : changes) {
    SCOPED_TRACE(change);
    // The file of the round before has to go first, since creation refuses a file that is already
    // there.
    std::filesystem::remove(CatalogueHost());
    NewCatalogue();
    Exec(CatalogueHost(), change);
    CBackupCatalogueDao catalogue(u"D:\\Data\\backup", kDevice);
    EXPECT_FALSE(catalogue.VerifyDatabase());
  }
}

TEST_F(CatalogueDaoTest, CreateDatabaseNeverTouchesAnExistingFile) {
  std::filesystem::create_directories(Host("Data/backup"));
  const std::string content = "an existing file that is not a catalogue";
  WriteBytes(CatalogueHost(), content);
  CBackupCatalogueDao catalogue(u"D:\\Data\\backup", kDevice);
  // The exception is caught by hand, and not with EXPECT_THROW, because its code, message and
  // database path are part of what callers get.
  try {
    catalogue.CreateDatabase();
    FAIL();
  } catch (const XFileDetailsE& failure) {
    EXPECT_EQ(failure.m_nCode, XFD_CREATE_DATABASE);
    EXPECT_FALSE(failure.m_strMessage.empty());
    EXPECT_EQ(failure.m_strDatabase, u"D:\\Data\\backup\\Phone.mdb");
  }
  // The refusal must come before anything is written, so the file has to be the same byte for
  // byte.
  EXPECT_EQ(ReadBytes(CatalogueHost()), content);
}

TEST_F(CatalogueDaoTest, CreateDatabaseInAMissingFolderFails) {
  // The folder does not exist and is not created on the way. The failure has the same code as an
  // existing file, so only the message can tell the two cases apart.
  CBackupCatalogueDao catalogue(u"D:\\Nowhere\\backup", kDevice);
  try {
    catalogue.CreateDatabase();
    FAIL();
  } catch (const XFileDetailsE& failure) {
    EXPECT_EQ(failure.m_nCode, XFD_CREATE_DATABASE);
    EXPECT_FALSE(failure.m_strMessage.empty());
  }
}

// Fails the n-th statement of the table creation.
class FailingTables : public CBackupCatalogueDao {
 public:
  FailingTables(int n) : CBackupCatalogueDao(u"D:\\Data\\backup", kDevice), n_(n) {}
  // CreateDatabase calls this virtual method with the database it is filling. Arming the failure
  // here, just before the tables are made, starts the count at their first statement and leaves
  // out whatever ran earlier.
  void CreateTables(sqlite::Database& database) override {
    database.FailStepAfter(n_);
    CBackupCatalogueDao::CreateTables(database);
  }

 private:
  int n_;
};

TEST_F(CatalogueDaoTest, AHalfCreatedFileIsDeletedAgain) {
  std::filesystem::create_directories(Host("Data/backup"));
  // Seven statements make the six tables and the key index; failing any of them (the fourth
  // table's among them) leaves no file.
  for (int n = 1; n <= 7; ++n) {
    SCOPED_TRACE(n);
    FailingTables catalogue(n);
    try {
      catalogue.CreateDatabase();
      FAIL();
    } catch (const XFileDetailsE& failure) {
      // Failing tables have a code of their own, different from that of a file which could not be
      // created at all.
      EXPECT_EQ(failure.m_nCode, XFD_CREATE_TABLES);
      EXPECT_NE(text::ToUtf8Lossy(failure.m_strMessage).find("injected"), std::string::npos);
    }
    // The whole folder is checked and not only the catalogue file, so a journal left beside it
    // would be noticed too.
    EXPECT_TRUE(std::filesystem::is_empty(Host("Data/backup")));
  }
  // With seven statements the eighth is never reached, and creation succeeds. If table creation
  // gained a statement, this call would throw and show that the loop above no longer covers them
  // all.
  FailingTables catalogue(8);
  catalogue.CreateDatabase();
  EXPECT_TRUE(catalogue.VerifyDatabase());
}

TEST_F(CatalogueDaoTest, DeleteDatabaseFileOfAMissingFileIsNoError) {
  CBackupCatalogueDao catalogue(u"D:\\Data\\backup", kDevice);
  EXPECT_NO_THROW(catalogue.DeleteDatabaseFile());
}

TEST_F(CatalogueDaoTest, RecordOperationsWaitForTheStores) {
  std::filesystem::create_directories(Host("Data/backup"));
  CBackupCatalogueDao catalogue(u"D:\\Data\\backup", kDevice);
  catalogue.CreateDatabase();
  const auto before = ReadBytes(CatalogueHost());
  // Before CreateStores the record operations do nothing and do not throw: adding and finding
  // answer 0, which is no valid id, and the removals return quietly. The unchanged bytes prove
  // that nothing was written.
  EXPECT_EQ(catalogue.AddFile(Values(u"a.app", u""), 0, u'c', 1, 1.0, 1, u"v"), 0);
  EXPECT_EQ(catalogue.FindFile(Values(u"a.app", u""), 0), 0);
  catalogue.RemoveFile(Values(u"a.app", u""), 0);
  catalogue.RemoveFileById(1);
  EXPECT_EQ(ReadBytes(CatalogueHost()), before);

  catalogue.CreateStores();
  // The stores share this connection. Keeping the pointer lets the test see that the second call
  // leaves the existing one in place, because a new connection would make pointers held by others
  // useless.
  CatalogueConnection* shared = catalogue.Connection();
  catalogue.CreateStores();  // a second call makes no second set
  EXPECT_EQ(catalogue.Connection(), shared);
  EXPECT_GT(catalogue.AddFile(Values(u"a.app", u""), 0, u'c', 1, 1.0, 1, u"v"), 0);
}

TEST_F(CatalogueDaoTest, AddAndRemoveTakeAndReleaseTheFiveReferences) {
  auto catalogue = NewCatalogue();
  const LONG a = catalogue->AddFile(Values(u"a.app", u"System\\Apps"), 0, u'c', 10, 2.0, 7, u"v");
  EXPECT_EQ(LookupRows(CatalogueHost(), "TFilename"), (std::vector<std::string>{"a.app|1"}));
  EXPECT_EQ(LookupRows(CatalogueHost(), "TBackupLocation"), (std::vector<std::string>{"D:\\Data|1"}));
  EXPECT_EQ(LookupRows(CatalogueHost(), "TDriveID"), (std::vector<std::string>{"Internal|1"}));
  EXPECT_EQ(LookupRows(CatalogueHost(), "TFilePath"), (std::vector<std::string>{"System\\Apps|1"}));
  EXPECT_EQ(LookupRows(CatalogueHost(), "TFileType"), (std::vector<std::string>{"EPOC32.App|1"}));

  // A second file in the same folder shares four rows.
  const LONG b = catalogue->AddFile(Values(u"b.app", u"SYSTEM\\apps"), 0, u'c', 10, 2.0, 7, u"v");
  EXPECT_EQ(LookupRows(CatalogueHost(), "TFilePath"), (std::vector<std::string>{"System\\Apps|2"}));
  EXPECT_EQ(catalogue->FindFile(Values(u"A.APP", u"system\\apps"), 0), a);

  FileDetailValues values;
  // Starts at a value that no record here has, so the 0 expected below can only have been written
  // by GetFile.
  std::int16_t level = -1;
  char16_t letter = 0;
  LONG size = 0, checksum = 0;
  double date = 0;
  std::u16string version;
  catalogue->GetFile(b, values, level, letter, size, date, checksum, version);
  EXPECT_EQ(values, Values(u"b.app", u"System\\Apps"));  // the first stored form
  EXPECT_EQ(level, 0);

  // The name belonged to this record alone, so its count falls from 1 to 0 and the row is deleted.
  // The folder row falls from 2 to 1 and stays for b.app.
  catalogue->RemoveFile(Values(u"a.app", u"System\\Apps"), 0);
  EXPECT_EQ(LookupRows(CatalogueHost(), "TFilename"), (std::vector<std::string>{"b.app|1"}));
  EXPECT_EQ(LookupRows(CatalogueHost(), "TFilePath"), (std::vector<std::string>{"System\\Apps|1"}));
  catalogue->RemoveFileById(b);
  // With the last record gone no lookup row may remain, or the tables would slowly fill with texts
  // that nothing refers to.
  for (const char* table : {"TFileDetails", "TFilename", "TBackupLocation", "TDriveID", "TFilePath", "TFileType"}) {
    EXPECT_EQ(Rows(CatalogueHost(), std::string("SELECT count(*) FROM ") + table).front(), "0") << table;
  }
}

TEST_F(CatalogueDaoTest, FindFileIgnoresBackupLocationAndFileType) {
  auto catalogue = NewCatalogue();
  const LONG id = catalogue->AddFile(Values(u"a.app", u""), 0, u'c', 1, 1.0, 1, u"v");
  // A record is identified by drive, folder, name and level. Location and type may differ or be
  // empty, so a caller can look up a copy without knowing them.
  EXPECT_EQ(catalogue->FindFile(Values(u"a.app", u"", u"E:\\Elsewhere", u"Other"), 0), id);
  EXPECT_EQ(catalogue->FindFile({u"a.app", u"", u"Internal", u"", u""}, 0), id);
}

TEST_F(CatalogueDaoTest, RemovingAFileThatIsNotRecordedChangesNothing) {
  auto catalogue = NewCatalogue();
  catalogue->AddFile(Values(u"a.app", u""), 0, u'c', 1, 1.0, 1, u"v");
  const auto before = Dump(CatalogueHost());
  // The first pair has a name that was never recorded. The second has a recorded name at level 1,
  // though its record is at level 0, so the level has to count in the search.
  for (const auto& [values, level] : {std::pair{Values(u"never.app", u""), std::int16_t{0}},
                                      std::pair{Values(u"a.app", u""), std::int16_t{1}}}) {
    try {
      catalogue->RemoveFile(values, level);
      FAIL();
    } catch (const XFileDetailsE& failure) {
      EXPECT_EQ(failure.m_nCode, XFD_FIND);
      // The empty message marks a record that was not found, as opposed to a failure of the
      // database, which brings a text.
      EXPECT_EQ(failure.m_strMessage, u"");
    }
    EXPECT_EQ(Dump(CatalogueHost()), before);
  }
  // Removal by an unknown id is silent, unlike removal by values, which throws.
  catalogue->RemoveFileById(4711);
  EXPECT_EQ(Dump(CatalogueHost()), before);
}

TEST_F(CatalogueDaoTest, UpdateWithoutNewValuesChangesOnlyTheLevel) {
  auto catalogue = NewCatalogue();
  const LONG id = catalogue->AddFile(Values(u"a.app", u"Docs"), 0, u'c', 10, 2.0, 7, u"v");
  // ArchiveLevel is left out because it is the one column that may change; the comparison covers
  // all the others.
  const std::string everythingButTheLevel =
      "SELECT ID, Filename, BackupLocation, DriveLetter, DriveID, FilePath, FileDate, FileSize, EPOCFileType, "
      "CheckSum, DevVer FROM TFileDetails";
  const auto row = Rows(CatalogueHost(), everythingButTheLevel);
  const auto lookups = LookupDump(CatalogueHost());
  // Without new values the texts stay as they are, and the zeros at the end do not overwrite
  // anything: the size of 10 and the date of 2.0 are still there afterwards.
  catalogue->UpdateFile(Values(u"a.app", u"Docs"), 0, std::nullopt, 1, 0, 0, 0.0);
  EXPECT_EQ(Rows(CatalogueHost(), everythingButTheLevel), row);
  EXPECT_EQ(LookupDump(CatalogueHost()), lookups);  // no count changed
  EXPECT_EQ(Rows(CatalogueHost(), "SELECT ArchiveLevel FROM TFileDetails").front(), "1");
  EXPECT_EQ(catalogue->FindFile(Values(u"a.app", u"Docs"), 1), id);
}

TEST_F(CatalogueDaoTest, UpdateWithNewValuesMovesTheReferences) {
  auto catalogue = NewCatalogue();
  const LONG id = catalogue->AddFile(Values(u"a.app", u"Docs"), 0, u'c', 10, 2.0, 7, u"v");
  catalogue->AddFile(Values(u"b.app", u"Docs"), 0, u'c', 10, 2.0, 7, u"v");
  // Empty texts mean that the old ones are kept, so only the folder changes here. Docs falls from
  // two references to one, and Papers is added with one.
  catalogue->UpdateFileById(id, FileDetailValues{u"", u"", u"", u"Papers", u""}, 0, 0, 0, 0.0);
  EXPECT_EQ(LookupRows(CatalogueHost(), "TFilePath"), (std::vector<std::string>{"Docs|1", "Papers|1"}));
  EXPECT_EQ(LookupRows(CatalogueHost(), "TFilename"), (std::vector<std::string>{"a.app|1", "b.app|1"}));
  EXPECT_EQ(catalogue->FindFile(Values(u"a.app", u"Papers"), 0), id);
}

TEST_F(CatalogueDaoTest, IdsOfRemovedRecordsAreNotGivenOutAgain) {
  auto catalogue = NewCatalogue();
  const LONG first = catalogue->AddFile(Values(u"a.app", u""), 0, u'c', 1, 1.0, 1, u"v");
  catalogue->RemoveFileById(first);
  // SQLite may hand out the highest id again after its row is deleted unless the table forbids it.
  // Here it must not, or an id kept from a removed record could come to mean another one.
  EXPECT_GT(catalogue->AddFile(Values(u"a.app", u""), 0, u'c', 1, 1.0, 1, u"v"), first);
}

TEST_F(CatalogueDaoTest, AFileWhoseDriveIdDoesNotFitIsNotRecorded) {
  auto catalogue = NewCatalogue();
  // Makes the next id of TDriveID 32768, one more than a signed 16-bit number can hold. The row is
  // inserted and not updated, because no drive has been stored yet.
  Exec(CatalogueHost(), "INSERT INTO sqlite_sequence (name, seq) VALUES ('TDriveID', 32767)");
  const auto before = Dump(CatalogueHost());
  try {
    catalogue->AddFile(Values(u"a.app", u""), 0, u'c', 1, 1.0, 1, u"v");
    FAIL();
  } catch (const XFileDetailsE& failure) {
    EXPECT_EQ(failure.m_nCode, XFD_ADD);
    EXPECT_NE(text::ToUtf8Lossy(failure.m_strMessage).find("DriveID"), std::string::npos);
  }
  EXPECT_EQ(Dump(CatalogueHost()), before);  // no reference left behind
}

// Runs `operation` with the n-th statement failing, for every n until it succeeds, and checks
// that each failure leaves the catalogue exactly as it was.
template <typename Operation>
void ExpectAllOrNothing(CBackupCatalogueDao& catalogue, const std::filesystem::path& file, Operation operation) {
  // The loop has no end of its own: it returns at the first n that lies beyond the last statement
  // of the operation. It thus finds the number of steps itself and needs no change when an
  // operation gets longer.
  for (int n = 1;; ++n) {
    SCOPED_TRACE("failing statement " + std::to_string(n));
    // Stops the loop if the operation keeps failing for a reason that does not depend on n.
    ASSERT_LT(n, 100);
    const auto before = Dump(file);
    catalogue.Connection()->Get().FailStepAfter(n);
    try {
      operation();
    } catch (const XFileDetailsE& failure) {
      // Only the planned failure may be behind the exception. Any other error would pass for a
      // rollback that was never tested.
      EXPECT_NE(text::ToUtf8Lossy(failure.m_strMessage).find("injected"), std::string::npos);
      EXPECT_EQ(Dump(file), before);
      continue;
    }
    // The failure is still armed when the operation had fewer than n statements. Unless it is
    // switched off, it would strike a later, unrelated statement.
    catalogue.Connection()->Get().FailStepAfter(0);
    // An operation that did nothing would also leave the catalogue unchanged after each failure,
    // so the successful run has to show an effect.
    EXPECT_NE(Dump(file), before);
    EXPECT_GT(n, 5);  // the operation has at least as many steps as texts
    return;
  }
}

TEST_F(CatalogueDaoTest, AFailureInsideARecordOperationLeavesTheCatalogueAsItWas) {
  auto catalogue = NewCatalogue();
  // The records below share folder, location and drive with this one. Adding a.app therefore both
  // raises existing counts and inserts new rows for its name and type, and a failure has to undo
  // either kind.
  catalogue->AddFile(Values(u"b.app", u"Docs"), 0, u'c', 1, 1.0, 1, u"v");
  LONG id = 0;
  {
    SCOPED_TRACE("AddFile");
    ExpectAllOrNothing(*catalogue, CatalogueHost(), [&] {
      // The id is set only by the run that succeeds, and the next two blocks work on that record.
      // They have to stay in this order.
      id = catalogue->AddFile(Values(u"a.app", u"Docs", u"D:\\Data", u"New.Type"), 0, u'c', 1, 1.0, 1, u"v");
    });
  }
  {
    SCOPED_TRACE("UpdateFileById with new values");
    ExpectAllOrNothing(*catalogue, CatalogueHost(), [&] {
      catalogue->UpdateFileById(id, FileDetailValues{u"c.app", u"", u"", u"Other", u""}, 2, 0, 0, 0.0);
    });
  }
  {
    SCOPED_TRACE("RemoveFileById");
    ExpectAllOrNothing(*catalogue, CatalogueHost(), [&] { catalogue->RemoveFileById(id); });
  }
}

// Operations kept together as the catalogue's groups keep them: their reference counts wait in a
// frame and are written before the commit. A failure of any statement, those writes included,
// leaves the catalogue as it was.
TEST_F(CatalogueDaoTest, AFailureInsideAGroupOfRecordOperationsLeavesTheCatalogueAsItWas) {
  auto catalogue = NewCatalogue();
  const LONG old = catalogue->AddFile(Values(u"b.app", u"Docs"), 0, u'c', 1, 1.0, 1, u"v");
  catalogue->AddFile(Values(u"c.app", u"Docs"), 0, u'c', 1, 1.0, 1, u"v");
  ExpectAllOrNothing(*catalogue, CatalogueHost(), [&] {
    try {
      // The transaction guards the file and the frame guards the counts held in memory. If an
      // exception leaves the block, neither Commit nor Keep has been reached and both are given up
      // together, which lets the next round start from the same state.
      sqlite::Transaction transaction(catalogue->Connection()->Get());
      ReferenceFrame frame(&catalogue->References());
      catalogue->AddFile(Values(u"a.app", u"Docs"), 0, u'c', 1, 1.0, 1, u"v");
      // This copy is already recorded, so its record is replaced: the name keeps one reference,
      // while the type moves from EPOC32.App to EPOC32.Text.
      catalogue->AddFile(Values(u"b.app", u"Docs", u"D:\\Data", u"EPOC32.Text"), 0, u'c', 2, 2.0, 2, u"w");
      // The id after old belongs to c.app, which was added directly after b.app.
      catalogue->RemoveFileById(old + 1);
      catalogue->AddFile(Values(u"d.app", u"New"), 0, u'c', 1, 1.0, 1, u"v");
      ASSERT_TRUE(frame.Outermost());
      // The counts have to be written inside the transaction. After the commit, a failure here
      // would leave records whose references were never counted.
      catalogue->WriteReferences();
      transaction.Commit();
      // Comes after the commit, because a commit can fail too, and then the counts in memory must
      // be dropped along with the records.
      frame.Keep();
    } catch (const sqlite::Error& error) {
      // Statements run directly on the connection throw sqlite::Error, but the helper catches only
      // XFileDetailsE. Without this step such a failure would end the test and not count as a
      // round.
      throw XFileDetailsE(XFD_UPDATE, text::U16(error.what()), {});
    }
  });
  // The records left are b.app and a.app in Docs and d.app in New. By type, a.app and d.app are
  // EPOC32.App and b.app is EPOC32.Text, and all three share the drive.
  EXPECT_EQ(LookupRows(CatalogueHost(), "TFilePath"), (std::vector<std::string>{"Docs|2", "New|1"}));
  EXPECT_EQ(LookupRows(CatalogueHost(), "TFileType"), (std::vector<std::string>{"EPOC32.App|2", "EPOC32.Text|1"}));
  EXPECT_EQ(LookupRows(CatalogueHost(), "TDriveID"), (std::vector<std::string>{"Internal|3"}));
  EXPECT_EQ(LookupRows(CatalogueHost(), "TFilename"), (std::vector<std::string>{"b.app|1", "a.app|1", "d.app|1"}));
}

}  // namespace
}  // namespace dab::catalogue::test
