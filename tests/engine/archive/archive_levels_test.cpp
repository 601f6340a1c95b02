// Archive levels through whole runs: the corner cases of shifting copies up.

#include "engine/fixtures/run_fixture.h"

namespace dab::engine::testing {
namespace {

using ::testing::ElementsAre;

// Most steps go through Backup(), a whole run in one call. A test that needs a fault plan, a
// callback or a look at the problems calls Connect, Scan, Run and ClearSession itself, in that
// order.
class ArchiveLevelsTest : public RunFixture {
 protected:
  // Every level's bytes and every record, as "path=bytes" and "level:key size checksum version".
  std::vector<std::string> LevelsOf(const std::vector<std::string>& paths) const {
    // Files and records go into one list, with "(none)" for a missing file, so a single comparison
    // of two lists shows a moved copy as well as a changed record.
    std::vector<std::string> seen;
    for (const std::string& path : paths) seen.push_back(path + "=" + PcFile(path).value_or("(none)"));
    for (const Record& r : Records())
      seen.push_back(r.key + " " + std::to_string(r.size) + " " + std::to_string(r.checksum) + " " + r.version);
    return seen;
  }
};

TEST_F(ArchiveLevelsTest, AFetchThatDidNotHappenCostsNoVersion) {
  // v4 in Backup, v3, v2 and v1 at the three levels.
  for (int version = 1; version <= 4; ++version) {
    // The contents are equally long, so a version differs from the one before in its time and
    // bytes but not in its size.
    HandsetFile("C/a.txt", "v" + std::to_string(version), At(version));
    ASSERT_EQ(Backup(), 0);
  }
  // The fetch of v5 is cancelled: the levels wait for a copy that is here.
  HandsetFile("C/a.txt", "v5", At(5));
  Connect();
  ASSERT_EQ(Scan(), 0);
  // The first progress call already cancels, so the run ends before v5 takes its place in Backup.
  // Had the levels been shifted ahead of the fetch, Archive1 would hold v4 by now.
  progress_->onProgress = [](const RecordingProgress::Call&, LONG* cancel) { *cancel = 1; };
  EXPECT_EQ(Run(), 995);
  EXPECT_EQ(PcFile("Archive1/Internal/a.txt"), "v3") << "every level as it was";
  engine_->ClearSession();

  // The next run does not shift again: level 1 holds the Backup copy already.
  EXPECT_EQ(Backup(), 0);
  // One shift in all: v4 goes from Backup to level 1, v3 to level 2 and v2 to level 3, and v1
  // drops off the top. A second shift would have cost v2 as well.
  EXPECT_EQ(PcFile("Backup/Internal/a.txt"), "v5");
  EXPECT_EQ(PcFile("Archive1/Internal/a.txt"), "v4");
  EXPECT_EQ(PcFile("Archive2/Internal/a.txt"), "v3");
  EXPECT_EQ(PcFile("Archive3/Internal/a.txt"), "v2");
  ExpectCatalogueMatchesDisk();
}

TEST_F(ArchiveLevelsTest, ARefusedFetchLeavesEveryLevelAsItWasAndTheNextBackupShiftsOnce) {
  for (const int levels : {1, 3}) {
    SCOPED_TRACE(levels);
    // The copies of the previous pass go first, so that the levels fill up from nothing for the
    // new count.
    fs::remove_all(Data());
    SetLevels(levels);
    std::vector<std::string> paths = {"Backup/Internal/a.txt"};
    for (int level = 1; level <= levels; ++level) paths.push_back("Archive" + std::to_string(level) + "/Internal/a.txt");
    // One version more than there are levels fills Backup and every level: with three levels, v4
    // is in Backup and v1 at level 3. Only then does a needless shift lose a version.
    for (int version = 1; version <= levels + 1; ++version) {
      HandsetFile("C/a.txt", "v" + std::to_string(version), At(version));
      ASSERT_EQ(Backup(), 0);
    }
    const std::vector<std::string> before = LevelsOf(paths);

    // Refused twice over: the levels wait for a copy that is here.
    HandsetFile("C/a.txt", "next", At(20));
    handset::FaultPlan refused;
    refused.refusedFiles.push_back({u"C:\\a.txt", handset::kErrAccessDenied});
    // A refused file does not fail the run: the result is 0 and the refusal shows as one problem.
    // The second round shows that repeated refusals do not add up to a shift either.
    for (int run = 0; run < 2; ++run) {
      Connect(refused);
      ASSERT_EQ(Scan(), 0);
      EXPECT_EQ(Run(), 0);
      EXPECT_EQ(Problems().size(), 1u);
      engine_->ClearSession();
      EXPECT_EQ(LevelsOf(paths), before);
    }

    // This run gets no fault plan, so the fetch goes through and the shift that was held back
    // takes place.
    ASSERT_EQ(Backup(), 0);
    EXPECT_EQ(PcFile("Backup/Internal/a.txt"), "next");
    for (int level = 1; level <= levels; ++level) {
      // With three levels, level 1 gets v4 (3 + 2 - 1) and level 3 gets v2; with one level, level
      // 1 gets v2. In both passes v1 is the version discarded.
      EXPECT_EQ(PcFile("Archive" + std::to_string(level) + "/Internal/a.txt"), "v" + std::to_string(levels + 2 - level))
          << "shifted once, at level " << level;
    }
    ExpectCatalogueMatchesDisk();
  }
}

TEST_F(ArchiveLevelsTest, FileBlockingTheTopLevelFolderIsDeletedWithItsRecord) {
  // With a single level Archive1 is also the top one, so a file in the way there has no higher
  // level to move to.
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
  // A key is the level, a colon and the path below that level's folder. The folder Docs has no
  // record of its own while it holds a file.
  EXPECT_THAT(RecordKeys(), ElementsAre("0:Internal\\Docs\\a.txt", "1:Internal\\Docs"));
  ExpectCatalogueMatchesDisk();

  // At the top level the old file Docs blocks the folder of the next archive copy.

  HandsetFile("C/Docs/a.txt", "two", At(3));
  EXPECT_EQ(Backup(), 0);
  EXPECT_EQ(PcFile("Archive1/Internal/Docs/a.txt"), "one");
  EXPECT_EQ(PcFile("Backup/Internal/Docs/a.txt"), "two");
  // The record "1:Internal\Docs" must go along with the file; left behind, it would name a file
  // where there is now a folder.
  EXPECT_THAT(RecordKeys(), ElementsAre("0:Internal\\Docs\\a.txt", "1:Internal\\Docs\\a.txt"));
  ExpectCatalogueMatchesDisk();
}

TEST_F(ArchiveLevelsTest, FileBlockingALowerLevelFolderIsShiftedUpOutOfTheWay) {
  // The level count is left at the fixture's three, so unlike in the test before there is room
  // above Archive1 for the file in the way.
  HandsetFile("C/Docs", "a file called Docs", At(1));
  ASSERT_EQ(Backup(), 0);
  HandsetRemove("C/Docs");
  HandsetFile("C/Docs/a.txt", "one", At(2));
  ASSERT_EQ(Backup(), 0);
  ASSERT_EQ(PcFile("Archive1/Internal/Docs"), "a file called Docs");

  // Level 1 needs the folder Docs for the old a.txt: the file Docs moves on to level 2 first.
  HandsetFile("C/Docs/a.txt", "two", At(3));
  EXPECT_EQ(Backup(), 0);
  EXPECT_EQ(PcFile("Backup/Internal/Docs/a.txt"), "two");
  EXPECT_EQ(PcFile("Archive1/Internal/Docs/a.txt"), "one");
  EXPECT_EQ(PcFile("Archive2/Internal/Docs"), "a file called Docs");
  EXPECT_THAT(RecordKeys(), ElementsAre("0:Internal\\Docs\\a.txt", "1:Internal\\Docs\\a.txt", "2:Internal\\Docs"));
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
  // The records move up with their files, one for each file at any depth, and level 0 keeps just
  // the new file's.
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
  // Read from the archived copy: it must still show the first version's time and read-only bit,
  // not those of the version that replaced it.
  ASSERT_EQ(files::GetFileInfo(u"D:\\Data\\Archive1\\Internal\\ro.txt", &info), 0u);
  EXPECT_EQ(info.lastWriteTime, At(1, 8, 15));
  EXPECT_TRUE(info.attributes & files::FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(PcFile("Backup/Internal/ro.txt"), "changed") << "a read-only copy is replaced all the same";
  ExpectCatalogueMatchesDisk();
}

TEST_F(ArchiveLevelsTest, ACopyWhoseArchivingFailsIsKeptAndTheOthersGoOn) {
  HandsetFile("C/a.txt", "a");
  HandsetFile("C/b.txt", "b");
  HandsetFile("C/c.txt", "c one", At(1));
  HandsetFile("C/d.txt", "d one", At(1));
  ASSERT_EQ(Backup(), 0);
  HandsetRemove("C/a.txt");
  HandsetRemove("C/b.txt");
  HandsetFile("C/c.txt", "c two", At(2));
  HandsetFile("C/d.txt", "d two", At(2));
  handset::FaultPlan faults;
  // One failure for each way into the archive: a.txt is gone from the handset and c.txt has
  // changed. b.txt and d.txt are their counterparts without a fault and must come through in the
  // same run.
  faults.copyFailures.push_back({u"D:\\Data\\Archive1\\Internal\\a.txt", ERROR_DISK_FULL});
  faults.copyFailures.push_back({u"D:\\Data\\Archive1\\Internal\\c.txt", ERROR_DISK_FULL});

  Connect(faults);
  ASSERT_EQ(Scan(), 0);
  EXPECT_EQ(Run(), 0) << "the copy stage's result stands";
  EXPECT_EQ(PcFile("Backup/Internal/a.txt"), "a") << "not archived, so not removed";
  EXPECT_EQ(PcFile("Backup/Internal/c.txt"), "c one") << "not archived, so not overwritten";
  EXPECT_FALSE(PcExists("Backup/Internal/b.txt"));
  EXPECT_EQ(PcFile("Archive1/Internal/b.txt"), "b");
  EXPECT_EQ(PcFile("Backup/Internal/d.txt"), "d two");
  EXPECT_EQ(PcFile("Archive1/Internal/d.txt"), "d one");
  // The failure of a vanished file is noted on its entry in ArchiveList, under its handset path.
  // That of a changed file comes out of NextProblem below, under its Backup path.
  const auto failed = *std::find_if(state_->ArchiveList.begin(), state_->ArchiveList.end(),
                                    [](const FileEntry& e) { return e.path == u"C:\\a.txt"; });
  EXPECT_EQ(failed.problemKind, kProblemArchiveFile);
  EXPECT_EQ(failed.problemCode, ERROR_DISK_FULL);
  // The file that was not fetched is reported, and a retry does not overwrite the copy.
  engine_->ResetProblems();
  WORD kind = 0;
  LONG code = 0;
  OLECHAR path[260] = {};
  engine_->NextProblem(&kind, &code, path);
  EXPECT_EQ(kind, kProblemArchiveFile);
  EXPECT_EQ(code, static_cast<LONG>(ERROR_DISK_FULL));
  EXPECT_EQ(std::u16string(path), u"D:\\Data\\Backup\\Internal\\c.txt");
  LONG ignored = 0;
  // "c one" exists nowhere but in Backup as long as its archiving fails, so fetching "c two" over
  // it now would lose that version.
  engine_->ClearProblem(&ignored, 1);
  EXPECT_EQ(PcFile("Backup/Internal/c.txt"), "c one");
  EXPECT_EQ(Problems().size(), 1u) << "the problem stays";
  ExpectCatalogueMatchesDisk();
  engine_->ClearSession();

  // Without the faults both files catch up: a.txt is archived and then removed from Backup, and
  // c.txt is shifted and then replaced.
  ASSERT_EQ(Backup(), 0);
  EXPECT_FALSE(PcExists("Backup/Internal/a.txt"));
  EXPECT_EQ(PcFile("Archive1/Internal/a.txt"), "a");
  EXPECT_EQ(PcFile("Backup/Internal/c.txt"), "c two");
  EXPECT_EQ(PcFile("Archive1/Internal/c.txt"), "c one");
  ExpectCatalogueMatchesDisk();
}

TEST_F(ArchiveLevelsTest, FileTurnedIntoAnEmptyFolderIsArchivedOnceAndTheFolderMade) {
  HandsetFile("C/Thing", "a file", At(1));
  ASSERT_EQ(Backup(), 0);
  HandsetRemove("C/Thing");
  handset_.Folder("C/Thing");
  // The second run finds nothing changed. Had it archived again, "a file" would have moved on and
  // Archive2 would exist.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    ASSERT_EQ(Backup(), 0);
    EXPECT_TRUE(fs::is_directory(Host("Backup/Internal/Thing")));
    EXPECT_EQ(PcFile("Archive1/Internal/Thing"), "a file");
    EXPECT_FALSE(PcExists("Archive2")) << "archived once";
    // An empty folder has a record of its own, so the same path stands at level 0 for the folder
    // and at level 1 for the old file.
    EXPECT_THAT(RecordKeys(), ElementsAre("0:Internal\\Thing", "1:Internal\\Thing"));
    ExpectCatalogueMatchesDisk();
  }
}

TEST_F(ArchiveLevelsTest, FolderTurnedIntoAFileWithoutLevelsIsBackedUp) {
  // Without levels x.txt has nowhere to go: it and its record must be deleted before a file can
  // take the name of its folder.
  SetLevels(0);
  HandsetFile("C/Thing/x.txt", "x", At(1));
  ASSERT_EQ(Backup(), 0);
  HandsetRemove("C/Thing");
  HandsetFile("C/Thing", "now a file", At(2));
  Connect();
  ASSERT_EQ(Scan(), 0);
  EXPECT_EQ(Run(), 0);
  EXPECT_THAT(Problems(), ::testing::IsEmpty());
  EXPECT_EQ(PcFile("Backup/Internal/Thing"), "now a file");
  EXPECT_THAT(RecordKeys(), ElementsAre("0:Internal\\Thing"));
  ExpectCatalogueMatchesDisk();
}

TEST_F(ArchiveLevelsTest, AnEmptiedFolderKeepsOneRecordWhenTheRemovalWaits) {
  HandsetFile("C/Folder/x.txt", "x", At(1));
  ASSERT_EQ(Backup(), 0);
  HandsetRemove("C/Folder/x.txt");
  Connect();
  ASSERT_EQ(Scan(), 0);
  // Cancels at the first call of the removal stage, which leaves the rest of the removal to the
  // next run.
  progress_->onRemove = [](LONG, LONG* cancel) { *cancel = 1; };
  EXPECT_EQ(Run(), 995);
  engine_->ClearSession();
  ASSERT_EQ(Backup(), 0);
  EXPECT_FALSE(PcExists("Backup/Internal/Folder/x.txt"));
  // Two runs have dealt with the emptied folder, yet it has one record, and x.txt is at level 1,
  // not shifted on to level 2.
  EXPECT_THAT(RecordKeys(), ElementsAre("0:Internal\\Folder", "1:Internal\\Folder\\x.txt"));
  ExpectCatalogueMatchesDisk();
}

}  // namespace
}  // namespace dab::engine::testing
