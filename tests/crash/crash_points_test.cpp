// Deterministic crashes: a backup that changes every kind of copy (a changed file shifted up the
// levels and fetched, a new file, a vanished file, a vanished folder tree, a new empty folder, a
// vanished empty folder, a file turned into a folder) is stopped by SIGKILL at each step between
// a copy and its record (DABACKUP_CRASH_POINT). The next backup must finish what was left,
// report it in the trace, and end exactly where a backup that was never interrupted ends.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "app/run_dabackup.h"
#include "crash/check/data_folder_check.h"
#include "platform/base/crash_point.h"

namespace dab::crashtest {
namespace {

using ::testing::IsEmpty;

struct CrashPoint {
  const char* point;   // DABACKUP_CRASH_POINT
  const char* left;    // what the crash leaves for the next run, checked below
};

// Where the interrupted backup stops, and what it must have left behind at that moment.
constexpr CrashPoint kCrashPoints[] = {
    {"fetch.noted", "change"},             // a fetched file's change noted, the file not yet in place
    {"fetch.renamed", "change"},           // the file in place, its record not yet written
    {"fetch.chunk", "temporary"},          // part of a large file in its partial copy
    {"archive.copied", "change"},          // a level's copy made, its record not yet
    {"archive.copied@3", "change"},        // the same, at the Backup copy's pass
    {"copy.written", "temporary"},         // the platform copy complete beside its target
    {"archive.folder-copied", "change"},   // a folder tree copied up, its records not yet
    {"tree.file-deleted", "change"},       // a folder tree half deleted
    {"tree.deleted", "change"},            // a folder tree deleted, its records not yet removed
    {"copy.deleted", "change"},            // a vanished file's copy deleted, its record not yet
    {"folder.removed", "change"},          // an empty folder removed, its record not yet
    {"folder.made", "change"},             // an empty folder made, its record not yet
};

void PrintTo(const CrashPoint& crash, std::ostream* out) { *out << crash.point; }

class CrashPointTest : public ::testing::TestWithParam<CrashPoint> {
 protected:
  void SetUp() override {
    if (!DABACKUP_CRASH_POINTS) GTEST_SKIP() << "this build has no crash points";
    place_.home = scratch_.Path() / "home";
    place_.handset = scratch_.Path() / "handset";
    place_.data = scratch_.Path() / "data";
    place_.device = "Crash";
    place_.levels = 3;
    fs::create_directories(place_.home);
    for (const char* setting : {"device", "data-path", "archive-levels"}) {
      const std::string value = std::string(setting) == "device"      ? place_.device
                                : std::string(setting) == "data-path" ? place_.data.string()
                                                                      : std::to_string(place_.levels);
      ASSERT_EQ(test::RunDabackup(place_.home, {"config", "set", setting, value}).exitCode, 0);
    }
  }

  void File(const std::string& path, const std::string& content, int minute) {
    WriteHandsetFile(place_, path, content, minute);
  }
  void Remove(const std::string& path) { fs::remove_all(place_.handset / "C" / path); }

  test::ProcessResult Backup(std::vector<std::string> environment = {}, const fs::path& trace = {}) {
    std::vector<std::string> args = {"backup", "--handset", place_.handset.string(), "--drives", "C", "--json"};
    if (!trace.empty()) args.insert(args.begin(), {"--trace", trace.string()});
    return test::RunDabackup(place_.home, args, "/dev/null", std::move(environment));
  }

  std::optional<std::string> Copy(int level, const std::string& key) {
    return CopyBytes(TakeSnapshot(place_), level, key);
  }

  test::TempHome scratch_;
  Place place_;
};

TEST_P(CrashPointTest, TheNextBackupFinishesWhatWasLeft) {
  const CrashPoint& crash = GetParam();
  const std::string big(300'000, 'b');
  File("a.txt", "a, version one", 0);
  File("gone.txt", "gone", 0);
  File("Tree/x.txt", "x", 0);
  File("Tree/Sub/y.txt", "y", 0);
  File("Thing", "a file called Thing", 0);
  File("big.bin", big, 0);
  fs::create_directories(place_.handset / "C" / "Hollow");
  ASSERT_EQ(Backup().exitCode, 0);
  File("a.txt", "a, version two", 10);
  ASSERT_EQ(Backup().exitCode, 0);

  File("a.txt", "a, version three", 20);
  File("new.txt", "new", 20);
  File("big.bin", std::string(400'000, 'c'), 20);
  Remove("gone.txt");
  Remove("Tree");
  Remove("Hollow");
  Remove("Thing");
  File("Thing/inside.txt", "inside", 20);
  fs::create_directories(place_.handset / "C" / "Empty");

  const test::ProcessResult crashed = Backup({std::string(crash::kCrashPointVariable) + "=" + crash.point});
  ASSERT_EQ(crashed.exitCode, -1) << "the backup was to stop at " << crash.point << ":\n" << crashed.out << crashed.err;
  const Snapshot left = TakeSnapshot(place_);
  if (std::string(crash.left) == "change") {
    EXPECT_GT(left.pendingChanges, 0) << "a change under way is noted";
  } else {
    EXPECT_THAT(left.temporaries, ::testing::Not(IsEmpty())) << "a temporary is left";
  }
  EXPECT_TRUE(left.runMark);

  const fs::path trace = scratch_.Path() / "trace.jsonl";
  const test::ProcessResult next = Backup({}, trace);
  ASSERT_EQ(next.exitCode, 0) << next.out << next.err;
  EXPECT_EQ(nlohmann::json::parse(next.out)["problems"], nlohmann::json::array());
  EXPECT_THAT(CheckInvariants(place_, TakeSnapshot(place_)), IsEmpty());

  // Exactly where a backup that was never interrupted ends.
  EXPECT_EQ(Copy(0, "internal/a.txt"), "a, version three");
  EXPECT_EQ(Copy(1, "internal/a.txt"), "a, version two");
  EXPECT_EQ(Copy(2, "internal/a.txt"), "a, version one");
  EXPECT_EQ(Copy(3, "internal/a.txt"), std::nullopt);
  EXPECT_EQ(Copy(0, "internal/big.bin"), std::string(400'000, 'c'));
  EXPECT_EQ(Copy(1, "internal/big.bin"), big);
  EXPECT_EQ(Copy(0, "internal/new.txt"), "new");
  EXPECT_EQ(Copy(0, "internal/gone.txt"), std::nullopt);
  EXPECT_EQ(Copy(1, "internal/gone.txt"), "gone");
  EXPECT_EQ(Copy(1, "internal/tree/sub/y.txt"), "y");
  EXPECT_EQ(Copy(1, "internal/thing"), "a file called Thing");
  EXPECT_EQ(Copy(0, "internal/thing/inside.txt"), "inside");
  const Snapshot done = TakeSnapshot(place_);
  EXPECT_TRUE(done.levels.at(0).contains("internal/empty"));
  EXPECT_FALSE(done.levels.at(0).contains("internal/tree"));
  EXPECT_FALSE(done.levels.at(0).contains("internal/hollow"));

  // What was finished is in the trace.
  if (std::string(crash.left) == "change") {
    bool finished = false;
    std::ifstream lines(trace);
    for (std::string line; std::getline(lines, line);) {
      const nlohmann::json event = nlohmann::json::parse(line, nullptr, false);
      finished = finished || (!event.is_discarded() && event.value("code", 0) == 6050);
    }
    EXPECT_TRUE(finished) << "trace event 6050 reports the finished change";
  }
}

INSTANTIATE_TEST_SUITE_P(EveryStepBetweenACopyAndItsRecord, CrashPointTest, ::testing::ValuesIn(kCrashPoints),
                         [](const ::testing::TestParamInfo<CrashPoint>& info) {
                           std::string name = info.param.point;
                           for (char& c : name)
                             if (c == '.' || c == '-' || c == '@') c = '_';
                           return name;
                         });

}  // namespace
}  // namespace dab::crashtest
