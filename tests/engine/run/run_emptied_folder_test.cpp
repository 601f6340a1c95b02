// A folder the handset emptied: the PC folder becomes empty when the archiving stage moves what
// vanished from it into the archive, and it is recorded as an empty folder after the fetch. A run
// stopped in between, or a data folder that a run stopped there before left with the folder
// unrecorded, must not keep it unrecorded: the next backup records it.

#include "engine/fixtures/run_fixture.h"

namespace dab::engine::testing {
namespace {

class EmptiedFolderTest : public RunFixture {
 protected:
  void SetUp() override {
    HandsetFile("C/F/S/b.txt", "b one", At(1));
    HandsetFile("C/G/c.txt", "c one", At(1));
    ASSERT_EQ(Backup(), 0);
    HandsetRemove("C/F/S");  // F stays, empty
    HandsetFile("C/G/c.txt", "c two", At(2));
  }

  bool Recorded(const std::string& key) const {
    const std::vector<std::string> keys = RecordKeys();
    return std::find(keys.begin(), keys.end(), key) != keys.end();
  }
  // Empty folders below Backup and the archive folders that have no record (what verify calls
  // "unrecorded").
  std::vector<std::string> UnrecordedEmptyFolders() const {
    std::vector<std::string> unrecorded;
    for (const std::string& folder : PcCopies(true)) {
      const std::string level = folder.substr(0, folder.find(':'));
      std::string relative = folder.substr(folder.find(':') + 1);
      std::replace(relative.begin(), relative.end(), '\\', '/');
      const std::string top = level == "0" ? "Backup/" : "Archive" + level + "/";
      if (fs::is_empty(Host(top + relative)) && !Recorded(folder)) unrecorded.push_back(folder);
    }
    return unrecorded;
  }
};

// Where the run is stopped: the application's sink sets the cancel flag at its first call that
// matches, as the command line does at its first callback after Ctrl-C.
struct StopPoint {
  friend void PrintTo(const StopPoint& point, std::ostream* out) { *out << point.name; }
  const char* name;
  char stage;            // 'a' archive progress, 'p' progress
  LONG percent;          // for 'a'
  const char16_t* file;  // for 'p': the file being fetched; null for the call without texts
};

class StoppedRunTest : public EmptiedFolderTest, public ::testing::WithParamInterface<StopPoint> {};

TEST_P(StoppedRunTest, LeavesTheFolderItEmptiedNotedAndTheNextRunRecordsIt) {
  const StopPoint& point = GetParam();
  Connect();
  ASSERT_EQ(Scan(), 0);
  bool stopped = false;
  progress_->onArchive = [&](LONG percent, LONG* cancel) {
    if (point.stage == 'a' && percent == point.percent && !stopped) {
      stopped = true;
      *cancel = 1;
    }
  };
  progress_->onProgress = [&](const RecordingProgress::Call& call, LONG* cancel) {
    if (point.stage != 'p' || stopped) return;
    if (point.file ? call.text1 == point.file : call.text1.empty()) {
      stopped = true;
      *cancel = 1;
    }
  };
  EXPECT_EQ(Run(), 995);
  engine_->ClearSession();
  ASSERT_TRUE(stopped);
  ASSERT_TRUE(fs::is_empty(Host("Backup/Internal/F"))) << "what vanished from F is archived";
  EXPECT_EQ(PcFile("Archive1/Internal/F/S/b.txt"), "b one");
  EXPECT_TRUE(Recorded("0:Internal\\F") || PendingChangesEndingIn("\\Internal\\F") == 1)
      << "the stopped run left the folder it emptied neither recorded nor noted";

  EXPECT_EQ(Backup(), 0);
  EXPECT_TRUE(Recorded("0:Internal\\F"));
  EXPECT_THAT(UnrecordedEmptyFolders(), ::testing::IsEmpty());
  EXPECT_EQ(PendingChangesEndingIn(""), 0);
  ExpectCatalogueMatchesDisk();
  EXPECT_EQ(PcFile("Backup/Internal/G/c.txt"), "c two");
  EXPECT_EQ(Backup(), 0);
  EXPECT_TRUE(Recorded("0:Internal\\F")) << "a later run keeps it";
}

INSTANTIATE_TEST_SUITE_P(EmptiedFolder, StoppedRunTest,
                         ::testing::Values(StopPoint{"EndOfArchiving", 'a', 100, nullptr},
                                           StopPoint{"StartOfCopyStage", 'p', 0, nullptr},
                                           StopPoint{"InsideTheFetch", 'p', 0, u"C:\\G\\c.txt"}),
                         [](const ::testing::TestParamInfo<StopPoint>& info) { return std::string(info.param.name); });

// The note of a folder the run was to empty is finished only when the folder is empty: a run
// stopped before it emptied it, and a handset that filled the folder again meanwhile, leave no
// record of an empty folder on a folder that holds copies.
TEST_F(EmptiedFolderTest, ANoteOfAFolderTheStoppedRunDidNotEmptyRecordsNothing) {
  Connect();
  ASSERT_EQ(Scan(), 0);
  progress_->onArchive = [](LONG percent, LONG* cancel) {
    if (percent == 0) *cancel = 1;  // before anything is archived
  };
  EXPECT_EQ(Run(), 995);
  engine_->ClearSession();
  ASSERT_TRUE(PcExists("Backup/Internal/F/S/b.txt"));

  HandsetFile("C/F/new.txt", "new");
  EXPECT_EQ(Backup(), 0);
  EXPECT_EQ(PcFile("Backup/Internal/F/new.txt"), "new");
  EXPECT_FALSE(Recorded("0:Internal\\F")) << "F is no empty folder";
  for (const Record& r : Records()) {
    if (r.type != "EPOC32.OpenFolder") continue;
    const std::string level = r.key.substr(0, r.key.find(':'));
    std::string relative = r.key.substr(r.key.find(':') + 1);
    std::replace(relative.begin(), relative.end(), '\\', '/');
    EXPECT_TRUE(fs::is_empty(Host((level == "0" ? "Backup/" : "Archive" + level + "/") + relative))) << r.key;
  }
  ExpectCatalogueMatchesDisk();
}

TEST_F(EmptiedFolderTest, AnEmptyFolderLeftWithoutARecordIsRecordedByTheNextRun) {
  // As a stopped run of an earlier version left it: F empty on both sides, and no record.
  ASSERT_EQ(Backup(), 0);
  Sql("DELETE FROM TFileDetails WHERE Filename IN (SELECT ID FROM TFilename WHERE Filename = 'F')");
  // An empty folder made on the PC by hand, empty on the handset too, is no different.
  handset_.Folder("C/H");
  fs::create_directories(Host("Backup/Internal") / "H");
  ASSERT_THAT(UnrecordedEmptyFolders(), ::testing::ElementsAre("0:Internal\\F", "0:Internal\\H"));

  EXPECT_EQ(Backup(), 0);
  EXPECT_THAT(UnrecordedEmptyFolders(), ::testing::IsEmpty());
  std::map<std::string, Record> byKey;
  for (const Record& r : Records()) byKey[r.key] = r;
  EXPECT_EQ(byKey["0:Internal\\F"].type, "EPOC32.OpenFolder");
  EXPECT_EQ(byKey["0:Internal\\H"].type, "EPOC32.OpenFolder");
  ExpectCatalogueMatchesDisk();
}

}  // namespace
}  // namespace dab::engine::testing
