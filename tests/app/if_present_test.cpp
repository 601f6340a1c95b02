// --if-present, for scheduled runs: a handset that is not there (a missing folder, the empty
// mount point of a handset not connected) ends scan and backup with status 0 and not a word; a
// link that goes down during the run is still a failure, and a handset that is there is backed up.

#include "app/app_fixture.h"

namespace dab::test {
namespace {

class IfPresentTest : public AppTest {
 protected:
  void SetUp() override {
    SetDataPath(data_.string());
    ASSERT_EQ(Run({"register"}).exitCode, 0);
  }
};

TEST_F(IfPresentTest, AnAbsentHandsetIsNothingToDoAndSaysNothing) {
  const fs::path mountPoint = scratch_.Path() / "epoc";
  fs::create_directory(mountPoint);
  for (const fs::path& folder : {mountPoint, scratch_.Path() / "missing"}) {
    for (const char* command : {"backup", "scan"}) {
      SCOPED_TRACE(std::string(command) + " " + folder.string());
      // Not the fixture's Run, which verifies the data folder after a backup: there is none.
      const ProcessResult quiet = RunDabackup(home_, {command, "--if-present", "--handset", folder.string()});
      EXPECT_EQ(quiet.exitCode, 0);
      EXPECT_EQ(quiet.out, "");
      EXPECT_EQ(quiet.err, "");
      EXPECT_EQ(Run({command, "--handset", folder.string()}).exitCode, 5) << "without --if-present it is status 5";
    }
  }
  const ProcessResult told = RunDabackup(home_, {"backup", "--if-present", "--verbose", "--handset", mountPoint.string()});
  EXPECT_EQ(told.exitCode, 0);
  EXPECT_NE(told.err.find("nothing to do (--if-present)"), std::string::npos) << told.err;
  EXPECT_FALSE(fs::exists(data_ / "backup"));
}

TEST_F(IfPresentTest, APresentHandsetIsBackedUpAndALostLinkStillFails) {
  CopySample();
  const ProcessResult dropped =
      Run({"backup", "--if-present", "--handset", handset_.string()}, {"DABACKUP_HANDSET_FAULTS=disconnect-after=2"});
  EXPECT_EQ(dropped.exitCode, 5) << dropped.err;
  const ProcessResult backup = Run({"backup", "--if-present", "--quiet", "--handset", handset_.string()});
  EXPECT_EQ(backup.exitCode, 0) << backup.err;
  EXPECT_TRUE(fs::exists(data_ / "backup" / "Internal" / "Documents" / "Contract.txt"));
}

}  // namespace
}  // namespace dab::test
