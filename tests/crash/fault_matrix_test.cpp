// The fault matrix: every fault of the folder handset's fault plan, in each stage of a backup
// where it can strike (the drive listing, the fetch, the copies between archive levels, the
// deletions), with 3 archive levels and with none. A backup with the fault ends with its
// documented result and exit status and loses no copy; one clean backup afterwards ends where a
// backup without the fault would have.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "app/exit_codes.h"
#include "app/run_dabackup.h"
#include "crash/check/data_folder_check.h"

namespace dab::crashtest {
namespace {

using ::testing::IsEmpty;

// The handset's changes between the first backup and the faulty one: a.txt changes, new.txt is
// new, gone.txt and the folder Tree vanish, keep.txt stays. The handset's requests: 1 begins the
// session, 2 lists drive C, 3 is the first fetch.
struct Fault {
  const char* stage;
  const char* plan;     // DABACKUP_HANDSET_FAULTS, with DATA for the data folder
  bool withLevels;      // applies with 3 archive levels
  bool withoutLevels;   // applies with none
  LONG result;          // the engine's result
  int exitStatus;
  const char* problem;  // the one problem reported ("" for none): its kind and handset or PC path
};

constexpr Fault kFaults[] = {
    {"listing", "listing=-18:C", true, true, 0, app::kExitPartial, "4 C:\\"},
    {"listing", "truncate=20@2", true, true, 38, app::kExitFailed, "4 C:\\"},
    {"listing", "corrupt@2", true, true, 38, app::kExitFailed, "4 C:\\"},
    {"listing", "disconnect-after=1", true, true, 2250, app::kExitHandsetUnreachable, ""},
    {"listing", "delay-ms=30", true, true, 0, app::kExitSuccess, ""},
    {"listing", "entry=C:\\|bad%5Cname|file|3", true, true, 0, app::kExitPartial, "4 C:\\bad\\name"},
    {"fetch", "refuse=-46:C:\\a.txt", true, true, 0, app::kExitPartial, "4 C:\\a.txt"},
    {"fetch", "truncate=12@3", true, true, 38, app::kExitFailed, ""},
    {"fetch", "corrupt@3", true, true, 38, app::kExitFailed, ""},
    {"fetch", "disconnect-after=2", true, true, 2250, app::kExitHandsetUnreachable, ""},
    {"fetch", "delay-ms=30", true, true, 0, app::kExitSuccess, ""},
    {"fetch", "refuse=-46:C:\\a.txt;copy-fail=5:C:\\a.txt", true, true, 0, app::kExitPartial, "4 C:\\a.txt"},
    {"archive copy", "copy-fail=112:DATA\\Archive1\\Internal\\a.txt", true, false, 0, app::kExitPartial,
     "5 DATA\\Backup\\Internal\\a.txt"},
    {"archive copy", "copy-fail=112:DATA\\Archive1\\Internal\\gone.txt", true, false, 0, app::kExitPartial,
     "5 DATA\\Backup\\Internal\\gone.txt"},
    {"archive copy", "copy-fail=112:DATA\\Archive1\\Internal\\Tree\\y.txt", true, false, 0, app::kExitPartial,
     "6 DATA\\Backup\\Internal\\Tree"},
    {"delete", "delete-fail=5:DATA\\Backup\\Internal\\gone.txt", true, true, 5, app::kExitFailed, ""},
    // A copy below a vanished folder that cannot be deleted is reported as a vanished file's is:
    // it stops the removal stage; with levels, the archiving that moves the folder up names it.
    {"delete", "delete-fail=5:DATA\\Backup\\Internal\\Tree\\x.txt", true, false, 0, app::kExitPartial,
     "6 C:\\Tree"},
    {"delete", "delete-fail=5:DATA\\Backup\\Internal\\Tree\\x.txt", false, true, 5, app::kExitFailed, ""},
};

struct Case {
  Fault fault;
  int levels;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.fault.stage << " " << c.fault.plan << " " << c.levels; }

std::vector<Case> Cases() {
  std::vector<Case> cases;
  for (const Fault& fault : kFaults) {
    if (fault.withLevels) cases.push_back({fault, 3});
    if (fault.withoutLevels) cases.push_back({fault, 0});
  }
  return cases;
}

class FaultMatrixTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    place_.home = scratch_.Path() / "home";
    place_.handset = scratch_.Path() / "handset";
    place_.data = scratch_.Path() / "data";
    place_.device = "Faults";
    place_.levels = GetParam().levels;
    fs::create_directories(place_.home);
    Set("device", place_.device);
    Set("data-path", place_.data.string());
    Set("archive-levels", std::to_string(place_.levels));
    dataPc_ = "Z:" + place_.data.string();
    for (char& c : dataPc_)
      if (c == '/') c = '\\';
  }
  void Set(const std::string& setting, const std::string& value) {
    ASSERT_EQ(test::RunDabackup(place_.home, {"config", "set", setting, value}).exitCode, 0);
  }
  void File(const std::string& path, const std::string& content, int minute) {
    WriteHandsetFile(place_, path, content, minute);
  }
  std::string WithDataPath(std::string text) const {
    for (std::size_t at; (at = text.find("DATA")) != std::string::npos;) text.replace(at, 4, dataPc_);
    return text;
  }
  test::ProcessResult Backup(const std::string& faults = {}) {
    std::vector<std::string> environment;
    if (!faults.empty()) environment.push_back("DABACKUP_HANDSET_FAULTS=" + WithDataPath(faults));
    return test::RunDabackup(place_.home,
                             {"backup", "--handset", place_.handset.string(), "--drives", "C", "--json", "--quiet"},
                             "/dev/null", environment);
  }
  std::optional<std::string> Copy(const Snapshot& snapshot, int level, const std::string& key) const {
    return CopyBytes(snapshot, level, key);
  }
  // Wherever it is, the copy is still somewhere.
  bool Kept(const Snapshot& snapshot, const std::string& key, const std::string& bytes) const {
    for (int level = 0; level <= place_.levels; ++level)
      if (Copy(snapshot, level, key) == bytes) return true;
    return false;
  }

  test::TempHome scratch_;
  Place place_;
  std::string dataPc_;
};

TEST_P(FaultMatrixTest, TheFaultEndsAsDocumentedAndNoCopyIsLost) {
  const Fault& fault = GetParam().fault;
  File("a.txt", "a one", 0);
  File("gone.txt", "gone", 0);
  File("keep.txt", "keep", 0);
  File("Tree/x.txt", "x", 0);
  File("Tree/y.txt", "y", 0);
  ASSERT_EQ(Backup().exitCode, 0);
  File("a.txt", "a two!", 10);
  File("new.txt", "new", 10);
  fs::remove(place_.handset / "C" / "gone.txt");
  fs::remove_all(place_.handset / "C" / "Tree");

  const test::ProcessResult faulty = Backup(fault.plan);
  EXPECT_EQ(faulty.exitCode, fault.exitStatus) << faulty.out << faulty.err;
  const nlohmann::json report = nlohmann::json::parse(faulty.out, nullptr, false);
  ASSERT_FALSE(report.is_discarded()) << faulty.out << faulty.err;
  EXPECT_EQ(report["result"], fault.result) << report.dump();
  std::vector<std::string> problems;
  for (const auto& problem : report["problems"]) {
    problems.push_back(std::to_string(problem["kind"].get<int>()) + " " + problem["path"].get<std::string>());
  }
  if (*fault.problem == '\0') {
    EXPECT_THAT(problems, IsEmpty());
  } else {
    EXPECT_THAT(problems, ::testing::ElementsAre(WithDataPath(fault.problem)));
  }
  // No copy lost: the first version of every file is still kept somewhere (without levels, a
  // changed file's earlier version gives way to the new one, and vanished files go).
  const Snapshot after = TakeSnapshot(place_);
  EXPECT_TRUE(Kept(after, "internal/keep.txt", "keep"));
  if (place_.levels > 0) {
    for (const auto& [key, bytes] : std::map<std::string, std::string>{{"internal/a.txt", "a one"},
                                                                       {"internal/gone.txt", "gone"},
                                                                       {"internal/tree/x.txt", "x"},
                                                                       {"internal/tree/y.txt", "y"}}) {
      EXPECT_TRUE(Kept(after, key, bytes)) << key;
    }
  } else {
    EXPECT_TRUE(Kept(after, "internal/a.txt", "a one") || Kept(after, "internal/a.txt", "a two!"));
  }

  // One clean backup: where a backup without the fault ends.
  const test::ProcessResult clean = Backup();
  EXPECT_EQ(clean.exitCode, app::kExitSuccess) << clean.out << clean.err;
  const Snapshot done = TakeSnapshot(place_);
  EXPECT_THAT(CheckInvariants(place_, done), IsEmpty());
  EXPECT_EQ(Copy(done, 0, "internal/a.txt"), "a two!");
  EXPECT_EQ(Copy(done, 0, "internal/new.txt"), "new");
  EXPECT_EQ(Copy(done, 0, "internal/gone.txt"), std::nullopt);
  if (place_.levels > 0) {
    EXPECT_EQ(Copy(done, 1, "internal/a.txt"), "a one");
    EXPECT_EQ(Copy(done, 1, "internal/gone.txt"), "gone");
    EXPECT_EQ(Copy(done, 1, "internal/tree/y.txt"), "y");
    EXPECT_EQ(Copy(done, 2, "internal/a.txt"), std::nullopt) << "no version twice";
  }
}

INSTANTIATE_TEST_SUITE_P(EveryFaultInEveryStage, FaultMatrixTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           std::string name = std::to_string(info.index) + "_" + info.param.fault.stage + "_" +
                                              info.param.fault.plan + "_levels" + std::to_string(info.param.levels);
                           for (char& c : name)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

}  // namespace
}  // namespace dab::crashtest
