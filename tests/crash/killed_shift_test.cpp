// A backup killed while a changed file's older copies are being shifted up the levels, and the
// handset changed before the next backup: the next backups keep every version that reached this
// computer, each at its own level, and never one version at two levels.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/run_dabackup.h"
#include "crash/check/data_folder_check.h"
#include "platform/base/crash_point.h"

namespace dab::crashtest {
namespace {

using ::testing::IsEmpty;

class KilledShiftTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!DABACKUP_CRASH_POINTS) GTEST_SKIP() << "this build has no crash points";
    place_.home = scratch_.Path() / "home";
    place_.handset = scratch_.Path() / "handset";
    place_.data = scratch_.Path() / "data";
    place_.device = "Killed";
    place_.levels = 3;
    fs::create_directories(place_.home);
    const std::pair<std::string, std::string> settings[] = {
        {"device", place_.device}, {"data-path", place_.data.string()}, {"archive-levels", "3"}};
    for (const auto& [setting, value] : settings) {
      ASSERT_EQ(test::RunDabackup(place_.home, {"config", "set", setting, value}).exitCode, 0);
    }
  }

  void File(const std::string& path, const std::string& content, int minute) {
    WriteHandsetFile(place_, path, content, minute);
  }
  test::ProcessResult Backup(const std::string& crashPoint = {}) {
    std::vector<std::string> environment;
    if (!crashPoint.empty()) environment.push_back(std::string(crash::kCrashPointVariable) + "=" + crashPoint);
    return test::RunDabackup(place_.home, {"backup", "--handset", place_.handset.string(), "--drives", "C", "--json"},
                             "/dev/null", std::move(environment));
  }
  std::optional<std::string> Copy(int level, const std::string& key) {
    return CopyBytes(TakeSnapshot(place_), level, key);
  }

  test::TempHome scratch_;
  Place place_;
};

// Where the kill strikes: after the shift's first rename, after its last, and once the new copy
// is in place before its record is kept.
class KilledShiftThenVanishedFolderTest : public KilledShiftTest,
                                          public ::testing::WithParamInterface<const char*> {};

TEST_P(KilledShiftThenVanishedFolderTest, EveryVersionThatArrivedKeepsOneLevel) {
  File("Folder/m.txt", "m1", 0);
  File("Folder/other.txt", "other", 0);
  ASSERT_EQ(Backup().exitCode, 0);
  File("Folder/m.txt", "m2", 10);
  ASSERT_EQ(Backup().exitCode, 0);
  File("Folder/m.txt", "m3", 20);
  ASSERT_EQ(Backup().exitCode, 0);
  ASSERT_EQ(Copy(0, "internal/folder/m.txt"), "m3");
  ASSERT_EQ(Copy(2, "internal/folder/m.txt"), "m1");

  // m4 arrives, and the backup that takes it is killed in the middle of its shift.
  File("Folder/m.txt", "m4", 30);
  ASSERT_EQ(Backup(GetParam()).exitCode, -1) << "the backup was to stop at " << GetParam();
  // Then the whole folder goes from the handset.
  fs::remove_all(place_.handset / "C" / "Folder");
  const test::ProcessResult next = Backup();
  ASSERT_EQ(next.exitCode, 0) << next.out << next.err;
  EXPECT_THAT(CheckInvariants(place_, TakeSnapshot(place_)), IsEmpty());

  // m4 had reached this computer whole: the folder's shift takes it to level 1, and the older
  // versions one level up each (m1, the oldest, is the one the shift discards).
  EXPECT_EQ(Copy(0, "internal/folder/m.txt"), std::nullopt);
  EXPECT_EQ(Copy(1, "internal/folder/m.txt"), "m4");
  EXPECT_EQ(Copy(2, "internal/folder/m.txt"), "m3");
  EXPECT_EQ(Copy(3, "internal/folder/m.txt"), "m2");
  EXPECT_EQ(Copy(1, "internal/folder/other.txt"), "other");
}

INSTANTIATE_TEST_SUITE_P(AtEveryStepOfTheShift, KilledShiftThenVanishedFolderTest,
                         ::testing::Values("archive.copied", "archive.copied@2", "fetch.noted", "fetch.renamed"));

TEST_F(KilledShiftTest, AVanishedFileShiftedBeforeAKillIsNotShiftedAgainWithItsFolder) {
  File("Folder/m.txt", "m1", 0);
  File("Folder/other.txt", "other", 0);
  ASSERT_EQ(Backup().exitCode, 0);
  File("Folder/m.txt", "m2", 10);
  ASSERT_EQ(Backup().exitCode, 0);
  // m.txt goes from the handset; the backup that archives it is killed once level 1 has its
  // copy, before the removal stage deletes the Backup copy.
  fs::remove(place_.handset / "C" / "Folder" / "m.txt");
  ASSERT_EQ(Backup("archive.copied").exitCode, -1);
  // Then its whole folder goes.
  fs::remove_all(place_.handset / "C" / "Folder");
  const test::ProcessResult next = Backup();
  ASSERT_EQ(next.exitCode, 0) << next.out << next.err;
  EXPECT_THAT(CheckInvariants(place_, TakeSnapshot(place_)), IsEmpty());
  EXPECT_EQ(Copy(1, "internal/folder/m.txt"), std::nullopt) << "Backup held no copy of m.txt for the folder's shift";
  EXPECT_EQ(Copy(2, "internal/folder/m.txt"), "m2");
  EXPECT_EQ(Copy(3, "internal/folder/m.txt"), "m1");
  EXPECT_EQ(Copy(1, "internal/folder/other.txt"), "other");
}

TEST_F(KilledShiftTest, ThreeKillsOverOneChangeCostNoVersion) {
  File("m.txt", "m1", 0);
  ASSERT_EQ(Backup().exitCode, 0);
  File("m.txt", "m2", 10);
  ASSERT_EQ(Backup().exitCode, 0);
  // m3 arrives; three backups in a row are killed at different steps of its shift.
  File("m.txt", "m3", 20);
  // (A run that finishes what the one before left may end before it reaches its point.)
  for (const char* point : {"archive.copied", "archive.copied", "fetch.noted"}) {
    SCOPED_TRACE(point);
    const int exit = Backup(point).exitCode;
    ASSERT_TRUE(exit == -1 || exit == 0) << exit;
  }
  ASSERT_EQ(Backup().exitCode, 0);
  EXPECT_THAT(CheckInvariants(place_, TakeSnapshot(place_)), IsEmpty());
  EXPECT_EQ(Copy(0, "internal/m.txt"), "m3");
  EXPECT_EQ(Copy(1, "internal/m.txt"), "m2");
  EXPECT_EQ(Copy(2, "internal/m.txt"), "m1");
  EXPECT_EQ(Copy(3, "internal/m.txt"), std::nullopt);
}


// A file new to this computer, the backup killed once the file is complete in its partial copy
// and before it is put in place; then the file goes from the handset, its folder staying. The
// next backup leaves no copy of it (its scan saw none to remove), with no archive levels and
// with three.
TEST_F(KilledShiftTest, ANewFileKilledBeforeItsPlaceLeavesNoCopyOnceGoneFromTheHandset) {
  for (const int levels : {0, 3}) {
    SCOPED_TRACE(levels);
    place_.levels = levels;
    ASSERT_EQ(test::RunDabackup(place_.home, {"config", "set", "archive-levels", std::to_string(levels)}).exitCode, 0);
    File("Folder/kept.txt", "kept", 0);
    ASSERT_EQ(Backup().exitCode, 0);
    File("Folder/new.txt", "new", 10);
    ASSERT_EQ(Backup("fetch.noted").exitCode, -1);
    fs::remove(place_.handset / "C" / "Folder" / "new.txt");
    const test::ProcessResult next = Backup();
    ASSERT_EQ(next.exitCode, 0) << next.out << next.err;
    EXPECT_THAT(CheckInvariants(place_, TakeSnapshot(place_)), IsEmpty());
    EXPECT_EQ(Copy(0, "internal/folder/new.txt"), std::nullopt);
    EXPECT_EQ(Copy(0, "internal/folder/kept.txt"), "kept");
    fs::remove_all(place_.data);
    fs::remove_all(place_.handset);
  }
}


// Every level full: the shift sets the top level's copy aside before it moves the others up.
// Killed right there, and later at its other steps, the backups that follow keep the four newest
// versions, one at each level, and leave no temporary.
TEST_F(KilledShiftTest, AKillAfterTheDiscardedCopyIsSetAsideCostsNoOtherVersion) {
  for (int version = 1; version <= 4; ++version) {
    File("m.txt", "m" + std::to_string(version), version * 10);
    ASSERT_EQ(Backup().exitCode, 0);
  }
  ASSERT_EQ(Copy(3, "internal/m.txt"), "m1");
  File("m.txt", "m5", 50);
  ASSERT_EQ(Backup("archive.aside").exitCode, -1);
  const test::ProcessResult next = Backup();
  ASSERT_EQ(next.exitCode, 0) << next.out << next.err;
  EXPECT_THAT(CheckInvariants(place_, TakeSnapshot(place_)), IsEmpty());
  EXPECT_EQ(Copy(0, "internal/m.txt"), "m5");
  EXPECT_EQ(Copy(1, "internal/m.txt"), "m4");
  EXPECT_EQ(Copy(2, "internal/m.txt"), "m3");
  EXPECT_EQ(Copy(3, "internal/m.txt"), "m2");
  // The same at the steps after it, one after the other over one change.
  File("m.txt", "m6", 60);
  for (const char* point : {"archive.aside", "archive.copied", "archive.copied@2", "fetch.noted"}) {
    SCOPED_TRACE(point);
    const int exit = Backup(point).exitCode;
    ASSERT_TRUE(exit == -1 || exit == 0) << exit;
  }
  ASSERT_EQ(Backup().exitCode, 0);
  EXPECT_THAT(CheckInvariants(place_, TakeSnapshot(place_)), IsEmpty());
  EXPECT_EQ(Copy(0, "internal/m.txt"), "m6");
  EXPECT_EQ(Copy(1, "internal/m.txt"), "m5");
  EXPECT_EQ(Copy(2, "internal/m.txt"), "m4");
  EXPECT_EQ(Copy(3, "internal/m.txt"), "m3");
}

}  // namespace
}  // namespace dab::crashtest
