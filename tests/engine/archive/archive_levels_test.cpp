// Archive levels through whole runs: the corner cases of shifting copies up.

#include "engine/fixtures/run_fixture.h"

namespace dab::engine::testing {
namespace {

using ::testing::ElementsAre;

class ArchiveLevelsTest : public RunFixture {};

TEST_F(ArchiveLevelsTest, VanishedFileWhoseBackupRecordCannotBeRemadeLeavesBackupAtOnce) {
  HandsetFile("C/keep.txt", "keep");
  HandsetFile("C/gone.txt", "gone");
  ASSERT_EQ(Backup(), 0);
  HandsetRemove("C/gone.txt");
  FailCatalogue(CatalogueOp::kAdd, "gone.txt", 0);  // re-creating the Backup record is refused

  Connect();
  ASSERT_EQ(Scan(), 0);
  ASSERT_EQ(state_->RemovalList.size(), 1u);
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(state_->RemovalList.empty()) << "the vanished file has been dealt with";
  EXPECT_FALSE(PcExists("Backup/Internal/gone.txt"));
  EXPECT_EQ(PcFile("Archive1/Internal/gone.txt"), "gone");
  EXPECT_THAT(RecordKeys(), ElementsAre("0:Internal\\keep.txt", "1:Internal\\gone.txt"));
  ExpectCatalogueMatchesDisk();
}

TEST_F(ArchiveLevelsTest, FileBlockingTheTopLevelFolderIsDeletedWithItsRecord) {
  SetLevels(1);
  HandsetFile("C/Docs", "a file called Docs", At(1));
  ASSERT_EQ(Backup(), 0);
  HandsetRemove("C/Docs");
  HandsetFile("C/Docs/a.txt", "one", At(2));
  Connect();
  ASSERT_EQ(Scan(), 0);
  EXPECT_EQ(Run(), 0);
  EXPECT_THAT(Problems(), ::testing::IsEmpty());
  engine_->ClearSession();
  // The file Docs went to Archive1; the folder Docs took its place in Backup.
  EXPECT_EQ(PcFile("Archive1/Internal/Docs"), "a file called Docs");
  EXPECT_EQ(PcFile("Backup/Internal/Docs/a.txt"), "one");
  EXPECT_THAT(RecordKeys(), ElementsAre("0:Internal\\Docs\\a.txt", "1:Internal\\Docs"));
  ExpectCatalogueMatchesDisk();

  // At the top level the old file Docs blocks the folder of the next archive copy.

  HandsetFile("C/Docs/a.txt", "two", At(3));
  EXPECT_EQ(Backup(), 0);
  EXPECT_EQ(PcFile("Archive1/Internal/Docs/a.txt"), "one");
  EXPECT_EQ(PcFile("Backup/Internal/Docs/a.txt"), "two");
  EXPECT_THAT(RecordKeys(), ElementsAre("0:Internal\\Docs\\a.txt", "1:Internal\\Docs\\a.txt"));
  ExpectCatalogueMatchesDisk();
}

TEST_F(ArchiveLevelsTest, FolderReplacedByAFileIsArchivedWholeWithItsRecords) {
  HandsetFile("C/Thing/x.txt", "x", At(1));
  HandsetFile("C/Thing/Sub/y.txt", "y", At(1));
  ASSERT_EQ(Backup(), 0);
  HandsetRemove("C/Thing");
  HandsetFile("C/Thing", "now a file", At(2));
  EXPECT_EQ(Backup(), 0);
  EXPECT_EQ(PcFile("Backup/Internal/Thing"), "now a file");
  EXPECT_EQ(PcFile("Archive1/Internal/Thing/Sub/y.txt"), "y");
  EXPECT_THAT(RecordKeys(),
              ElementsAre("0:Internal\\Thing", "1:Internal\\Thing\\Sub\\y.txt", "1:Internal\\Thing\\x.txt"));
  ExpectCatalogueMatchesDisk();
}

TEST_F(ArchiveLevelsTest, ArchiveCopiesKeepTimesAndAttributes) {
  HandsetFile("C/ro.txt", "read only", At(1, 8, 15));
  ReadOnly("C/ro.txt");
  ASSERT_EQ(Backup(), 0);
  HandsetFile("C/ro.txt", "changed", At(2));
  ReadOnly("C/ro.txt");
  ASSERT_EQ(Backup(), 0);
  files::FindData info;
  ASSERT_EQ(files::GetFileInfo(u"D:\\Data\\Archive1\\Internal\\ro.txt", &info), 0u);
  EXPECT_EQ(info.lastWriteTime, At(1, 8, 15));
  EXPECT_TRUE(info.attributes & files::FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(PcFile("Backup/Internal/ro.txt"), "changed") << "a read-only copy is replaced all the same";
  ExpectCatalogueMatchesDisk();
}

TEST_F(ArchiveLevelsTest, CopyThatFailsStopsArchivingAndKeepsEveryVanishedCopy) {
  HandsetFile("C/a.txt", "a");
  HandsetFile("C/b.txt", "b");
  HandsetFile("C/c.txt", "c one", At(1));
  ASSERT_EQ(Backup(), 0);
  HandsetRemove("C/a.txt");
  HandsetRemove("C/b.txt");
  HandsetFile("C/c.txt", "c two", At(2));
  handset::FaultPlan faults;
  faults.copyFailures.push_back({u"D:\\Data\\Archive1\\Internal\\a.txt", ERROR_DISK_FULL});

  Connect(faults);
  ASSERT_EQ(Scan(), 0);
  EXPECT_EQ(Run(), 0) << "the copy stage's result stands";
  EXPECT_EQ(PcFile("Backup/Internal/c.txt"), "c two");
  EXPECT_EQ(PcFile("Backup/Internal/a.txt"), "a") << "not archived, so not removed";
  EXPECT_EQ(PcFile("Backup/Internal/b.txt"), "b");
  const auto failed = *std::find_if(state_->ArchiveList.begin(), state_->ArchiveList.end(),
                                    [](const FileEntry& e) { return e.path == u"C:\\a.txt"; });
  EXPECT_EQ(failed.problemKind, kProblemArchiveFile);
  EXPECT_EQ(failed.problemCode, ERROR_DISK_FULL);
  ExpectCatalogueMatchesDisk();

  ASSERT_EQ(Backup(), 0);
  EXPECT_FALSE(PcExists("Backup/Internal/a.txt"));
  EXPECT_EQ(PcFile("Archive1/Internal/a.txt"), "a");
  EXPECT_EQ(PcFile("Archive1/Internal/b.txt"), "b");
  ExpectCatalogueMatchesDisk();
}

}  // namespace
}  // namespace dab::engine::testing
