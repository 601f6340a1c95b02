// Catalogues written on Windows: Jet files read through libmdb, recognised and migrated, the Jet
// file kept beside the new catalogue, and left alone when they cannot be migrated.

#include <gtest/gtest.h>

#include "catalogue/backup_catalogue.h"
#include "catalogue/catalogue_fixture.h"
#include "catalogue/catalogue_import.h"
#include "catalogue/catalogue_listing.h"
#include "catalogue/jet_migration.h"
#include "catalogue/jet_reader.h"

namespace dab::catalogue::test {
namespace {

const std::filesystem::path kJetSample = DABACKUP_CATALOGUE_FIXTURES "/jet3/testV1997.mdb";

TEST(JetReader, ReadsTextsNumbersAndDatesOfAJet3File) {
  JetDatabase jet(kJetSample);
  EXPECT_EQ(jet.TableNames(), (std::vector<std::string>{"Table1", "Table2", "Table3", "Table4"}));
  const auto rows = jet.ReadTable("Table1", {"A", "B", "c", "D", "E", "F", "G"});  // names regardless of case
  ASSERT_EQ(rows.size(), 2u);
  const JetRow first = {std::string("a"), std::string("b"), std::int64_t{0}, std::int64_t{0}, std::int64_t{0}, 0.0,
                        29932.0};  // 1981-12-12
  const JetRow second = {std::string("abcdefg"), std::string("hijklmnop"), std::int64_t{2}, std::int64_t{222},
                         std::int64_t{333333333}, 444.555, 27293.0};  // 1974-09-21
  EXPECT_EQ(rows[0], first);
  EXPECT_EQ(rows[1], second);

  EXPECT_THROW(jet.ReadTable("TFileDetails", {"ID"}), JetError);
  EXPECT_THROW(jet.ReadTable("Table1", {"A", "Nope"}), JetError);
}

using JetMigrationTest = CatalogueTest;

// A Jet catalogue as the reader would give it: two files sharing a folder, a folder path stored
// twice in letters of different case, a gap in the IDs.
CatalogueRows WindowsCatalogue() {
  CatalogueRows rows;
  rows.lookups[kFilenameIndex] = {{3, u"a.app", 1}, {7, u"B.APP", 1}};
  rows.lookups[kBackupLocationIndex] = {{1, u"C:\\Data", 2}};
  rows.lookups[kDriveIdIndex] = {{1, u"Internal", 2}};
  rows.lookups[kFilePathIndex] = {{4, u"System\\Apps", 1}, {9, u"SYSTEM\\APPS", 1}};
  rows.lookups[kFileTypeIndex] = {{2, u"EPOC32.App", 1}, {5, std::nullopt, 1}};
  //                    Filename BackupL. Letter DriveID FilePath FileDate ArchiveLevel FileSize Type CheckSum DevVer
  rows.details.emplace_back(10, JetRow{std::int64_t{3}, std::int64_t{1}, std::int64_t{'C'}, std::int64_t{1},
                                       std::int64_t{4}, 36526.5, std::int64_t{0}, std::int64_t{1234}, std::int64_t{2},
                                       std::int64_t{-17}, std::string("1.00(045)")});
  rows.details.emplace_back(12, JetRow{std::int64_t{7}, std::int64_t{1}, std::int64_t{'C'}, std::int64_t{1},
                                       std::int64_t{9}, 36527.25, std::int64_t{1}, std::int64_t{99}, std::int64_t{5},
                                       std::int64_t{4}, std::monostate{}});
  return rows;
}

class JetCatalogueOpen : public JetMigrationTest {
 protected:
  void SetUp() override {
    JetMigrationTest::SetUp();
    std::filesystem::create_directories(Host("Data/backup"));
    std::filesystem::copy_file(kJetSample, CatalogueHost());
    std::filesystem::permissions(CatalogueHost(), std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
    jetBytes_ = ReadBytes(CatalogueHost());
  }
  std::filesystem::path KeptHost() const { return Host("Data/backup/Phone.jet.mdb"); }
  std::vector<std::string> FolderContent() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Host("Data/backup")))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string jetBytes_;
};

TEST_F(JetCatalogueOpen, AJetFileIsRecognisedByItsHeader) {
  EXPECT_TRUE(IsJetDatabase(u"D:\\Data\\backup\\Phone.mdb"));
  std::filesystem::remove(CatalogueHost());
  NewCatalogue();  // a catalogue of this system in its place
  EXPECT_FALSE(IsJetDatabase(u"D:\\Data\\backup\\Phone.mdb"));
  EXPECT_FALSE(IsJetDatabase(u"D:\\Data\\backup\\Missing.mdb"));
  EXPECT_EQ(JetBackupPath(u"D:\\Data\\backup\\Phone.mdb"), u"D:\\Data\\backup\\Phone.jet.mdb");
}

TEST_F(JetCatalogueOpen, AJetCatalogueIsMigratedAndKeptBeside) {
  CBackupCatalogueDao dao(u"D:\\Data\\backup", kDevice);
  MigrateJetCatalogue(dao, [](const std::filesystem::path& file) {
    EXPECT_TRUE(IsJetDatabase(files::HostToPcPath(file)));
    return WindowsCatalogue();
  });
  EXPECT_EQ(ReadBytes(KeptHost()), jetBytes_);
  ASSERT_TRUE(dao.VerifyDatabase());

  const auto records = ListCatalogueRecords(dao.Path());
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].id, 10);
  EXPECT_EQ(records[0].HandsetPath(), u"C:\\System\\Apps\\a.app");
  EXPECT_EQ(records[0].backupLocation, u"C:\\Data");
  EXPECT_EQ(records[0].fileDate, 36526.5);
  EXPECT_EQ(records[0].checkSum, -17);
  EXPECT_EQ(records[0].devVer, u"1.00(045)");
  EXPECT_EQ(records[1].HandsetPath(), u"C:\\System\\Apps\\B.APP");  // the folder path's first form
  EXPECT_EQ(records[1].fileType, u"");
  EXPECT_EQ(records[1].archiveLevel, 1);
  EXPECT_EQ(records[1].devVer, u"");
  // The two spellings of the folder path became one row holding both references.
  EXPECT_EQ(Rows(CatalogueHost(), "SELECT ID, FilePath, RefCount FROM TFilePath"),
            (std::vector<std::string>{"4|System\\Apps|2"}));

  // The migrated catalogue works like any other, and gives out no ID it already holds.
  dao.CreateStores();
  dao.RemoveFile({u"a.app", u"", u"Internal", u"system\\apps", u""}, 0);
  EXPECT_EQ(Rows(CatalogueHost(), "SELECT RefCount FROM TFilePath").front(), "1");
  EXPECT_GT(dao.AddFile({u"c.app", u"C:\\Data", u"Internal", u"", u"EPOC32.App"}, 0, u'C', 1, 1.0, 1, u"v"), 12);
}

TEST_F(JetCatalogueOpen, AJetFileThatIsNoCatalogueIsRefusedAndLeftAlone) {
  // The sample is a Jet file without the catalogue's tables: it is refused and left alone.
  CBackupCatalogue catalogue;
  EXPECT_FALSE(catalogue.OpenCatalogue(u"D:\\Data\\backup", kDevice));
  EXPECT_NE(catalogue.LastFailure().find("Jet"), std::string::npos) << catalogue.LastFailure();
  EXPECT_NE(catalogue.LastFailure().find("table TFilename is missing"), std::string::npos) << catalogue.LastFailure();
  EXPECT_NE(catalogue.LastFailure().find("Phone.mdb"), std::string::npos) << catalogue.LastFailure();
  EXPECT_EQ(ReadBytes(CatalogueHost()), jetBytes_);
  EXPECT_EQ(FolderContent(), (std::vector<std::string>{"Phone.mdb"}));
}

TEST_F(JetCatalogueOpen, AMigrationThatFailsPutsTheJetFileBack) {
  CatalogueRows rows = WindowsCatalogue();
  rows.details[1].second[3] = std::int64_t{40000};  // a drive ID that does not fit
  CBackupCatalogueDao dao(u"D:\\Data\\backup", kDevice);
  try {
    MigrateJetCatalogue(dao, [&](const std::filesystem::path&) { return rows; });
    FAIL();
  } catch (const XFileDetailsE& failure) {
    EXPECT_EQ(failure.m_nCode, XFD_CREATE_DATABASE);
    EXPECT_NE(text::ToUtf8Lossy(failure.m_strMessage).find("DriveID"), std::string::npos);
  }
  EXPECT_EQ(ReadBytes(CatalogueHost()), jetBytes_);
  EXPECT_EQ(FolderContent(), (std::vector<std::string>{"Phone.mdb"}));

  // A file already holding the name the Jet file would be kept under stops the migration early.
  WriteBytes(KeptHost(), "mine");
  EXPECT_THROW(MigrateJetCatalogue(dao, [](const std::filesystem::path&) { return WindowsCatalogue(); }),
               XFileDetailsE);
  EXPECT_EQ(ReadBytes(CatalogueHost()), jetBytes_);
  EXPECT_EQ(ReadBytes(KeptHost()), "mine");
}

}  // namespace
}  // namespace dab::catalogue::test
