// The start of a run, after a run that the catalogue failed or that left the catalogue and the
// disk apart: the journal's replay, the mend of a catalogue with two records of one copy, and the
// records made to agree with the data folder, each leaving what the others mended in place.

#include "engine/fixtures/run_fixture.h"
#include "platform/base/ui_hooks.h"

namespace dab::engine::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class RecoveryRunTest : public RunFixture {
 protected:
  RecoveryRunTest() {
    previousHandler_ = ui::SetMessageBoxHandler([this](std::u16string_view text, std::u16string_view, unsigned) {
      shown_.emplace_back(text);
      return ui::IDOK;
    });
  }
  ~RecoveryRunTest() override { ui::SetMessageBoxHandler(previousHandler_); }

  // Three versions of C:\a.txt backed up in turn with one archive level, the last run's removal
  // of the discarded level-1 record refused once while the record of the copy that takes its
  // place was written: the journal holds that removal, as the shift made pass by pass (and an
  // earlier version's shift) writes it.
  void ThirdVersionWithTheTopRemovalRefusedOnce() {
    SetLevels(1);
    HandsetFile("C/a.txt", "version one", At(1));
    ASSERT_EQ(Backup(), 0);
    HandsetFile("C/a.txt", "version two", At(2));
    ASSERT_EQ(Backup(), 0);
    HandsetFile("C/a.txt", "version three!", At(3));
    ASSERT_EQ(Backup(), 0);
    RecoveryJournal(u"EPOCUser")
        .AppendRecoveryEntry({kRecoveryRemoveRecord, u"D:\\Data\\Archive1\\Internal\\a.txt", {}, {}, {}});
  }

  std::map<std::string, Record> RecordsByKey() const {
    std::map<std::string, Record> byKey;
    for (const Record& r : Records()) byKey[r.key] = r;
    return byKey;
  }

  ui::MessageBoxHandler previousHandler_;
  std::vector<std::u16string> shown_;
};

TEST_F(RecoveryRunTest, AReplayedRemovalLeavesTheRecordOfTheCopyThatTookThePlace) {
  ThirdVersionWithTheTopRemovalRefusedOnce();
  // The journal holds the removal, level 1 the second version with its record.
  const auto journal = Journal();
  ASSERT_EQ(journal.size(), 1u);
  EXPECT_EQ(journal[0].action, kRecoveryRemoveRecord);
  EXPECT_EQ(journal[0].pcPath, u"D:\\Data\\Archive1\\Internal\\a.txt");
  ASSERT_EQ(PcFile("Archive1/Internal/a.txt"), "version two");
  ASSERT_EQ(PcFile("Backup/Internal/a.txt"), "version three!");
  ASSERT_THAT(RecordKeys(), ElementsAre("0:Internal\\a.txt", "1:Internal\\a.txt"));

  const Record shifted = RecordsByKey().at("1:Internal\\a.txt");

  // The next run replays it: the entry has nothing left to do, and the record stays, the one the
  // shift wrote (not one made anew from the copy, without its file type and version).
  EXPECT_EQ(Backup(), 0);
  EXPECT_THAT(Journal(), IsEmpty());
  const auto records = RecordsByKey();
  EXPECT_EQ(records.at("1:Internal\\a.txt").type, "EPOC32.Text");
  EXPECT_EQ(records.at("1:Internal\\a.txt").version, shifted.version);
  ASSERT_THAT(RecordKeys(), ElementsAre("0:Internal\\a.txt", "1:Internal\\a.txt"));
  EXPECT_EQ(records.at("1:Internal\\a.txt").checksum, static_cast<LONG>(Sum("version two")));
  EXPECT_EQ(records.at("1:Internal\\a.txt").size, 11);
  EXPECT_EQ(records.at("0:Internal\\a.txt").checksum, static_cast<LONG>(Sum("version three!")));
  ExpectCatalogueMatchesDisk();
}

TEST_F(RecoveryRunTest, AnEarlierVersionsRefusedTopRemovalAndMoveLeaveOneRecordOfTheCopy) {
  ThirdVersionWithTheTopRemovalRefusedOnce();
  const Record shifted = RecordsByKey().at("1:Internal\\a.txt");
  // As an earlier version's shift left the catalogue beside that journal entry: its key not
  // unique, the discarded copy's record still there (the lower ID: the first version's size,
  // checksum and version text), the record moved up from Backup beside it.
  const std::string levelOne =
      "ArchiveLevel = 1 AND Filename IN (SELECT ID FROM TFilename WHERE Filename = 'a.txt')";
  const std::string columns =
      "Filename, BackupLocation, DriveLetter, DriveID, FilePath, FileDate, ArchiveLevel, FileSize, EPOCFileType, "
      "CheckSum, DevVer";
  Sql("DROP INDEX TFileDetails_Key; "
      "CREATE INDEX TFileDetails_Key ON TFileDetails (DriveID, FilePath, Filename, ArchiveLevel); "
      "INSERT INTO TFileDetails (" + columns + ") SELECT " + columns + " FROM TFileDetails WHERE " + levelOne + "; "
      "UPDATE TFileDetails SET FileSize = 11 - 1, CheckSum = " + std::to_string(Sum("version 1")) +
      ", DevVer = 'first' WHERE ID = (SELECT min(ID) FROM TFileDetails WHERE " + levelOne + "); "
      "UPDATE TFilename SET RefCount = RefCount + 1 WHERE Filename = 'a.txt'; "
      "UPDATE TBackupLocation SET RefCount = RefCount + 1; UPDATE TDriveID SET RefCount = RefCount + 1; "
      "UPDATE TFilePath SET RefCount = RefCount + 1 WHERE ID IN (SELECT FilePath FROM TFileDetails WHERE " + levelOne +
      "); UPDATE TFileType SET RefCount = RefCount + 1 WHERE ID IN (SELECT EPOCFileType FROM TFileDetails WHERE " +
      levelOne + ")");
  ASSERT_EQ(Records().size(), 3u);

  // Opening keeps the record that tells the copy, the replay leaves it, the walk finds nothing
  // to mend: the record is the shift's own.
  EXPECT_EQ(Backup(), 0);
  EXPECT_THAT(Journal(), IsEmpty());
  ASSERT_THAT(RecordKeys(), ElementsAre("0:Internal\\a.txt", "1:Internal\\a.txt"));
  const Record kept = RecordsByKey().at("1:Internal\\a.txt");
  EXPECT_EQ(kept.checksum, static_cast<LONG>(Sum("version two")));
  EXPECT_EQ(kept.version, shifted.version);
  EXPECT_EQ(kept.type, "EPOC32.Text");
  ExpectCatalogueMatchesDisk();
}

TEST_F(RecoveryRunTest, AfterAnInterruptedRunTheWholeDataFolderIsMendedInOneWalk) {
  SetLevels(1);
  HandsetFile("C/Docs/a.txt", "one", At(1));
  HandsetFile("C/Docs/b.txt", "bee", At(1));
  ASSERT_EQ(Backup(), 0);
  HandsetFile("C/Docs/a.txt", "two", At(2));
  HandsetFile("C/Docs/b.txt", "bee two", At(2));
  ASSERT_EQ(Backup(), 0);
  ASSERT_THAT(RecordKeys(), ElementsAre("0:Internal\\Docs\\a.txt", "0:Internal\\Docs\\b.txt",
                                        "1:Internal\\Docs\\a.txt", "1:Internal\\Docs\\b.txt"));

  // What a run killed at the wrong moment (or the machine switched off) can leave: a copy and an
  // empty folder whose records were not kept, a record whose copy went, a temporary.
  fs::create_directories(Host("Archive1/Internal/Docs/Emptied"));
  std::ofstream(Host("Archive1/Internal/Docs") / "old.txt") << "old";
  fs::remove(Host("Archive1/Internal/Docs/a.txt"));
  std::ofstream(Host("Archive1/Internal/Docs") / "~dabackup:copy-x1") << "half";
  fs::create_directories(Data() / "Archive7/Internal");
  std::ofstream(Data() / "Archive7/Internal/~dabackup:partial") << "half";
  // In Backup, folders a killed run made: one for an empty handset folder, one for a file still
  // to be fetched (which is no empty handset folder).
  handset_.Folder("C/Quiet");
  HandsetFile("C/Docs2/new.txt", "new", At(3));
  fs::create_directories(Host("Backup/Internal") / "Quiet");
  fs::create_directories(Host("Backup/Internal") / "Docs2");
  MarkTransferInProgress();

  ASSERT_EQ(Backup(), 0);
  EXPECT_THAT(RecordKeys(), ElementsAre("0:Internal\\Docs2\\new.txt", "0:Internal\\Docs\\a.txt",
                                        "0:Internal\\Docs\\b.txt", "0:Internal\\Quiet",
                                        "1:Internal\\Docs\\Emptied", "1:Internal\\Docs\\b.txt",
                                        "1:Internal\\Docs\\old.txt"));
  const auto records = RecordsByKey();
  EXPECT_EQ(records.at("1:Internal\\Docs\\old.txt").checksum, static_cast<LONG>(Sum("old")));
  EXPECT_EQ(records.at("1:Internal\\Docs\\Emptied").type, "EPOC32.OpenFolder");
  EXPECT_EQ(records.at("1:Internal\\Docs\\b.txt").checksum, static_cast<LONG>(Sum("bee")));
  EXPECT_FALSE(PcExists("Archive1/Internal/Docs/~dabackup:copy-x1"));
  EXPECT_FALSE(fs::exists(Data() / "Archive7/Internal/~dabackup:partial")) << "temporaries go at every level folder";
  EXPECT_FALSE(TransferMarked());
  ExpectCatalogueMatchesDisk();
}

TEST_F(RecoveryRunTest, ACatalogueThatWillNotOpenLosesAnInterruptedRunsTemporariesAndLeavesTheMark) {
  HandsetFile("C/Docs/a.txt", "one", At(1));
  ASSERT_EQ(Backup(), 0);
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(CatalogueFile().string() + suffix);
  std::ofstream(CatalogueFile()) << "not a database";
  std::ofstream(Host("Backup/Internal/Docs") / "~dabackup:partial") << "half";
  MarkTransferInProgress();

  EXPECT_EQ(Backup(), 4313);
  EXPECT_FALSE(PcExists("Backup/Internal/Docs/~dabackup:partial"));
  EXPECT_EQ(PcFile("Backup/Internal/Docs/a.txt"), "one") << "the copies stay as they are";
  EXPECT_TRUE(TransferMarked()) << "the run that opens the catalogue again walks the data folder";

  // The catalogue mended by hand (here: the file moved aside and an empty one made in its place
  // by the next run): that run walks the data folder and records the copy.
  fs::remove(CatalogueFile());
  EXPECT_EQ(Backup(), 0);
  EXPECT_FALSE(TransferMarked());
  EXPECT_THAT(RecordKeys(), ElementsAre("0:Internal\\Docs\\a.txt"));
}

TEST_F(RecoveryRunTest, ACatalogueMadeAnewRecordsTheCopiesAlreadyThere) {
  SetLevels(1);
  HandsetFile("C/a.txt", "one", At(1));
  ASSERT_EQ(Backup(), 0);
  HandsetFile("C/a.txt", "two", At(2));
  ASSERT_EQ(Backup(), 0);
  // The catalogue moved aside, as a damaged one is: the next backup starts a new one.
  for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(CatalogueFile().string() + suffix);

  ASSERT_EQ(Backup(), 0);
  EXPECT_THAT(RecordKeys(), ElementsAre("0:Internal\\a.txt", "1:Internal\\a.txt"));
  EXPECT_EQ(RecordsByKey().at("1:Internal\\a.txt").checksum, static_cast<LONG>(Sum("one")));
  ExpectCatalogueMatchesDisk();
}

TEST_F(RecoveryRunTest, ARetryLeavesTheMarkOfAnInterruptedRunForTheNextRun) {
  HandsetFile("C/a.txt", "locked", At(1));
  handset::FaultPlan faults;
  faults.refusedFiles.push_back({u"C:\\a.txt", handset::kErrAccessDenied});
  Connect(faults);
  ASSERT_EQ(Scan(), 0);
  ASSERT_EQ(Run(), 0);
  MarkTransferInProgress();  // as a process killed meanwhile would leave it
  std::ofstream(Data() / "Backup/Internal/~dabackup:partial") << "half";
  engine_->ResetProblems();
  WORD kind = 0;
  LONG code = 0;
  OLECHAR path[260] = {};
  engine_->NextProblem(&kind, &code, path);
  ASSERT_EQ(std::u16string(path), u"C:\\a.txt");
  LONG ignored = 0;
  engine_->ClearProblem(&ignored, 1);  // still refused: the retry fails as the run did
  EXPECT_TRUE(TransferMarked()) << "a retry does not walk the data folder, and leaves the mark for a run that does";

  ASSERT_EQ(Backup(), 0);
  EXPECT_FALSE(TransferMarked());
  EXPECT_FALSE(fs::exists(Data() / "Backup/Internal/~dabackup:partial"));
}

}  // namespace
}  // namespace dab::engine::testing
