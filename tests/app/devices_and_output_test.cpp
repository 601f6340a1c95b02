// Two handsets from one home with --device (the Device setting stays as it is), what `config
// show` tells of a handset, and what a backup prints where: a summary on standard output, no
// progress without a terminal unless --verbose, nothing but problems with --quiet.

#include "app/app_fixture.h"

namespace dab::test {
namespace {

// Runs dabackup as one command after another against a single sample handset and checks what each
// leaves in the data folder, in the settings and on its two output streams. SetUp copies the
// handset and registers the libraries first, because a run that has to register them says so on
// standard error and would upset the tests that compare that stream exactly. Backup() only builds
// an argument list, which the test passes to Run. The registry and the data folder carry state
// from one command to the next, so the order of runs within a test matters.
class DevicesAndOutputTest : public AppTest {
 protected:
  void SetUp() override {
    CopySample();
    ASSERT_EQ(Run({"register"}).exitCode, 0);
  }
  std::vector<std::string> Backup(std::vector<std::string> more = {}) {
    std::vector<std::string> args = {"backup", "--handset", handset_.string()};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }
};

TEST_F(DevicesAndOutputTest, DeviceOptionGivesEachHandsetItsSettingsAndCatalogueAndLeavesTheSettingAlone) {
  const fs::path work = scratch_.Path() / "work";
  SetDataPath(data_.string());
  // The option stands before the command here and after it in the next call; both must store under
  // Work.
  ASSERT_EQ(Run({"--device", "Work", "config", "set", "data-path", work.string()}).exitCode, 0);
  ASSERT_EQ(Run({"config", "set", "archive-levels", "2", "--device", "Work"}).exitCode, 0) << "after the command too";

  EXPECT_EQ(Run(Backup({"--device", "Work", "--drives", "C"})).exitCode, 0);
  EXPECT_TRUE(fs::exists(work / "backup" / "Work.mdb"));
  EXPECT_TRUE(fs::exists(work / "backup" / "Internal" / "Documents" / "Contract.txt"));
  EXPECT_FALSE(fs::exists(data_)) << "the current device's data path is not touched";

  const nlohmann::json mine = Json({"config", "show"});
  EXPECT_EQ(mine["device"], "EPOCUser") << "the Device setting is unchanged";
  EXPECT_EQ(mine["dataPathHost"], data_.string());
  // No test step sets the levels for EPOCUser, so the 2 stored for Work would show up here if the
  // two handsets shared settings.
  EXPECT_EQ(mine["archiveLevels"], 3);
  const nlohmann::json theirs = Json({"--device", "Work", "config", "show"});
  EXPECT_EQ(theirs["device"], "Work");
  EXPECT_EQ(theirs["dataPathHost"], work.string());
  EXPECT_EQ(theirs["archiveLevels"], 2);
  // Work was backed up once, so the file has one record, found through Work's own data path.
  EXPECT_EQ(Json({"--device", "Work", "catalogue", "history", "C:\\Documents\\Contract.txt"})["records"].size(), 1u);
  const ProcessResult none = Run({"catalogue", "list"});
  EXPECT_EQ(none.exitCode, 1) << "no backup of EPOCUser yet";
}

TEST_F(DevicesAndOutputTest, ConfigShowHasTheDrivesTheirChoiceAndTheLastBackup) {
  SetDataPath(data_.string());
  const nlohmann::json before = Json({"config", "show"});
  // No command has seen the handset yet, and config show is given none, so there are no drives to
  // list.
  EXPECT_EQ(before["drives"], nlohmann::json::array());
  EXPECT_TRUE(before["lastBackup"].is_null());

  ASSERT_EQ(Run({"drives", "set", "D", "off", "--handset", handset_.string()}).exitCode, 0);
  ASSERT_EQ(Run(Backup()).exitCode, 0);
  const nlohmann::json after = Json({"config", "show"});
  // Switching D off shows as MemoryCard with backup 0; the drives that were not touched stay at 1.
  EXPECT_EQ(after["drives"], (nlohmann::json::array({{{"name", "Internal"}, {"backup", 1}},
                                                     {{"name", "MemoryCard"}, {"backup", 0}},
                                                     {{"name", "ROM"}, {"backup", 1}}})));
  ASSERT_TRUE(after["lastBackup"].is_string());
  EXPECT_FALSE(after["lastBackup"].get<std::string>().empty());
  const ProcessResult text = Run({"config", "show"});
  // The second drive is indented 17 columns, the width of the label and its padding, so the names
  // line up.
  EXPECT_NE(text.out.find("drives:          Internal  backed up\n                 MemoryCard  not backed up\n"),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("last backup:     " + after["lastBackup"].get<std::string>()), std::string::npos) << text.out;
}

TEST_F(DevicesAndOutputTest, WithoutATerminalABackupPrintsItsSummaryAndProgressOnlyWhenAskedFor) {
  SetDataPath(data_.string());
  const ProcessResult plain = Run(Backup());
  EXPECT_EQ(plain.exitCode, 0);
  EXPECT_TRUE(plain.out.starts_with("backed up ")) << plain.out;
  EXPECT_EQ(plain.err, "") << "no progress lines without a terminal";

  // One new file gives the second backup exactly one copy to make, so its progress can be compared
  // whole; "new\n" is the 4 bytes it reports.
  WriteFileBytes(handset_ / "C" / "Documents" / "New.txt", "new\n");
  const ProcessResult verbose = Run(Backup({"--verbose"}));
  EXPECT_EQ(verbose.exitCode, 0);
  EXPECT_EQ(verbose.err, "scanning\narchiving older copies\ncopying C:\\Documents\\New.txt (4 bytes)\n"
                         "removing copies of vanished files\n");

  // The quiet run needs a file to copy too, or its silence could just mean that it had nothing to
  // do.
  WriteFileBytes(handset_ / "C" / "Documents" / "Newer.txt", "newer\n");
  const ProcessResult quiet = Run(Backup({"--quiet"}));
  EXPECT_EQ(quiet.exitCode, 0);
  EXPECT_EQ(quiet.out + quiet.err, "");
  EXPECT_TRUE(fs::exists(data_ / "backup" / "Internal" / "Documents" / "Newer.txt"));
}

}  // namespace
}  // namespace dab::test
