// Cancelling a run through the cancel flag: during archiving, inside a file, during removal.
// Each ends with 995, no stamp, no partial file, every earlier copy intact and the catalogue in
// step; the sink is released.

#include "engine/fixtures/run_fixture.h"

namespace dab::engine::testing {
namespace {

using ::testing::ElementsAre;

// Sets the cancel flag from progress callbacks, or before the run, and checks what is left behind.
// SetUp makes a full backup, removes its stamp and connects again, so there are earlier copies to
// protect and a stamp found later must come from the run under test. The three tests that stop
// midway change the handset, scan, install a callback and run, then share ExpectCancelledCleanly.
class RunCancelTest : public RunFixture {
 protected:
  void SetUp() override {
    HandsetFile("C/a.txt", "a one", At(1));
    HandsetFile("C/b.txt", "b one", At(1));
    HandsetFile("C/big.doc", std::string(200'000, '1'), At(1));
    ASSERT_EQ(Backup(), 0);
    Unstamp();
    Connect();
  }

  void ExpectCancelledCleanly() {
    EXPECT_FALSE(state_->ProgressSink) << "the sink is released";
    EXPECT_FALSE(Stamped());
    EXPECT_FALSE(PcExists("Backup/Internal/~dabackup:partial"));
    ExpectCatalogueMatchesDisk();
  }
};

TEST_F(RunCancelTest, DuringArchiving) {
  HandsetFile("C/a.txt", "a two", At(2));
  HandsetFile("C/b.txt", "b two", At(2));
  ASSERT_EQ(Scan(), 0);
  ASSERT_EQ(state_->ArchiveList.size(), 2u);
  progress_->onArchive = [](LONG percent, LONG* cancel) {
    if (percent == 50) *cancel = 1;  // before the second entry
  };
  EXPECT_EQ(Run(), 995);
  ExpectCancelledCleanly();
  EXPECT_EQ(PcFile("Backup/Internal/a.txt"), "a one");
  EXPECT_EQ(PcFile("Backup/Internal/b.txt"), "b one");
  EXPECT_EQ(PcExists("Archive1/Internal/a.txt") + PcExists("Archive1/Internal/b.txt"), 0)
      << "a changed file is shifted only once its new copy is here";
  EXPECT_EQ(state_->FilesCopied, 0);
}

TEST_F(RunCancelTest, InsideAFile) {
  HandsetFile("C/big.doc", std::string(200'000, '2'), At(2));
  ASSERT_EQ(Scan(), 0);
  int chunks = 0;
  progress_->onProgress = [&](const RecordingProgress::Call& call, LONG* cancel) {
    if (call.text1 == u"C:\\big.doc" && ++chunks == 3) *cancel = 7;  // any non-zero value cancels
  };
  EXPECT_EQ(Run(), 995);
  ExpectCancelledCleanly();
  EXPECT_TRUE(PcFile("Backup/Internal/big.doc") == std::string(200'000, '1')) << "the earlier copy is intact";
  EXPECT_FALSE(PcExists("Archive1/Internal/big.doc")) << "the levels are as they were";
}

TEST_F(RunCancelTest, AFolderMadeForAFileNotFetchedGoesAgain) {
  // A new folder whose only file is cancelled, and one whose only file the handset refuses: an
  // empty folder left behind would stand for an empty handset folder that is not there.
  HandsetFile("C/New/big.doc", std::string(200'000, 'n'), At(2));
  HandsetFile("C/Refused/r.txt", "r", At(2));
  handset::FaultPlan faults;
  faults.refusedFiles.push_back({u"C:\\Refused\\r.txt", handset::kErrAccessDenied});
  Connect(faults);
  ASSERT_EQ(Scan(), 0);
  int chunks = 0;
  progress_->onProgress = [&](const RecordingProgress::Call& call, LONG* cancel) {
    if (call.text1 == u"C:\\New\\big.doc" && ++chunks == 2) *cancel = 1;
  };
  EXPECT_EQ(Run(), 995);
  ExpectCancelledCleanly();
  EXPECT_FALSE(PcExists("Backup/Internal/New"));
  EXPECT_FALSE(PcExists("Backup/Internal/Refused"));
}

TEST_F(RunCancelTest, DuringRemoval) {
  HandsetRemove("C/a.txt");
  HandsetRemove("C/b.txt");
  ASSERT_EQ(Scan(), 0);
  ASSERT_EQ(state_->RemovalList.size(), 2u);
  progress_->onRemove = [](LONG percent, LONG* cancel) {
    if (percent == 50) *cancel = 1;  // before the second entry
  };
  EXPECT_EQ(Run(), 995);
  ExpectCancelledCleanly();
  EXPECT_EQ(PcExists("Backup/Internal/a.txt") + PcExists("Backup/Internal/b.txt"), 1) << "one entry removed";
  // Both files are archived although one removal never happened, because archiving finishes before
  // removal starts.
  EXPECT_EQ(PcFile("Archive1/Internal/a.txt"), "a one");
  EXPECT_EQ(PcFile("Archive1/Internal/b.txt"), "b one");
}

TEST_F(RunCancelTest, ARunWithTheFlagStillSetDoesNothingUnlessTheSinkClearsIt) {
  ASSERT_EQ(Scan(), 0);
  state_->CancelFlag = 1;
  progress_->onArchive = [](LONG percent, LONG* cancel) {
    // The flag is honoured after this first report, not before it.
    if (percent == 0) *cancel = 0;
  };
  EXPECT_EQ(Run(), 0) << "the first callback cleared the flag";
  EXPECT_TRUE(Stamped());

  state_->CancelFlag = 1;
  state_->ProgressSink.Reset();
  EXPECT_EQ(Run(), 995) << "without a sink nothing can clear it";
}

}  // namespace
}  // namespace dab::engine::testing
