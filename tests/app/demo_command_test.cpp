// dabackup demo as a newcomer runs it: two backups of a copy of the sample handset with changes
// in between, in a workspace of its own that is removed afterwards (or kept with --keep), and the
// commands it shows working as written.

#include <stdio.h>
#include <sys/wait.h>

#include <sstream>

#include "app/app_fixture.h"

namespace dab::test {
namespace {

// Gives the demo a temporary folder of its own below the scratch folder, so a test can tell from
// tmp_ alone whether a workspace was left behind.
class DemoTest : public AppTest {
 protected:
  DemoTest() { fs::create_directories(tmp_); }
  // The demo makes its temporary workspace in TMPDIR.
  ProcessResult Demo(std::vector<std::string> args, std::vector<std::string> environment = {}) {
    // With "demo" in front, Run does not take this for a backup and adds no verify run.
    args.insert(args.begin(), "demo");
    environment.push_back("TMPDIR=" + tmp_.string());
    return Run(std::move(args), std::move(environment));
  }
  bool IsEmptyFolder(const fs::path& folder) const { return fs::is_directory(folder) && fs::is_empty(folder); }

  fs::path tmp_ = scratch_.Path() / "tmp";
};

// The command's exit status, with its output thrown away. A shell that did not exit normally gives
// -1, which no real exit status (0 to 255) equals.
int Shell(const std::string& command) {
  const int status = std::system((command + " >/dev/null 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(DemoTest, BacksUpChangesAndBacksUpAgainInAWorkspaceItRemoves) {
  const ProcessResult result = Demo({"--json"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const nlohmann::json demo = nlohmann::json::parse(result.out);
  EXPECT_EQ(demo["succeeded"], true);

  const nlohmann::json& runs = demo["runs"];
  ASSERT_EQ(runs.size(), 2u);
  for (const auto& run : runs) {
    EXPECT_EQ(run["result"], 0) << run.dump();
    EXPECT_EQ(run["problems"], nlohmann::json::array()) << run.dump();
  }
  // A lower bound, so the sample may gain files; the second run's count is exact, because the demo
  // makes those changes itself.
  EXPECT_GT(runs[0]["filesCopied"], 10);
  EXPECT_EQ(runs[1]["filesCopied"], 2) << "the changed file and the new one";

  // The changed file's old copy and the removed files' copies moved to level 1.
  std::vector<std::string> levelOne = demo["levelOneCopies"];
  // A level 1 copy keeps its drive folder and path below Archive1. The list is searched, so its
  // order does not matter.
  const fs::path archive = fs::path(demo["workspace"]["dataFolder"].get<std::string>()) / "Archive1";
  for (const char* copy : {"Internal/Documents/Letters/To the bank.txt", "Internal/Documents/Zero.txt",
                           "MemoryCard/Music/Playlist.m3u"})
    EXPECT_NE(std::find(levelOne.begin(), levelOne.end(), (archive / copy).string()), levelOne.end()) << copy;

  const nlohmann::json& history = demo["history"];
  EXPECT_EQ(history["handsetPath"], "C:\\Documents\\Letters\\To the bank.txt");
  ASSERT_EQ(history["records"].size(), 2u);
  // Records come newest first: the current copy at level 0, then the one it displaced at level 1.
  const nlohmann::json& now = history["records"][0];
  const nlohmann::json& before = history["records"][1];
  EXPECT_EQ(now["archiveLevel"], 0);
  EXPECT_EQ(before["archiveLevel"], 1);
  EXPECT_GT(now["fileSize"], before["fileSize"]) << "a line was added";
  EXPECT_NE(now["checkSum"], before["checkSum"]);
  // Dates count in days, so an hour is 1/24, about 0.0417; the tolerance of 1/86400 is one second.
  EXPECT_NEAR(now["fileDate"].get<double>() - before["fileDate"].get<double>(), 1.0 / 24, 1.0 / 86400) << "1 hour later";

  const nlohmann::json& stamp = demo["registryStamp"];
  EXPECT_EQ(stamp["key"],
            "HKEY_CURRENT_USER\\SOFTWARE\\Corvanta\\B417PhoneDock\\EPOCDevices\\EPOCUser\\EngineSettings\\Backup");
  EXPECT_FALSE(stamp["lastBackup"].get<std::string>().empty());
  // The baud rate is compared as a string, not as a number.
  EXPECT_EQ(stamp["lastBaudRate"], "115200");
  EXPECT_TRUE(stamp["bytesPerSec"].is_string());

  // Only the path is compared here, as the folder itself is already gone. It must have been made
  // directly below TMPDIR, or the empty tmp_ checked next would prove nothing.
  EXPECT_EQ(fs::path(demo["workspace"]["folder"].get<std::string>()).parent_path(), tmp_);
  EXPECT_TRUE(IsEmptyFolder(tmp_)) << "the workspace is removed";
  EXPECT_FALSE(fs::exists(RegistryFile())) << "the demo never touches the home it was given";
}

TEST_F(DemoTest, KeptWorkspaceCanBeExploredWithTheCommandsItShows) {
  const fs::path keep = scratch_.Path() / "kept";
  const ProcessResult result = Demo({"--keep", keep.string()});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  for (const char* shown : {"First backup", "Changes on the handset copy", "Second backup", "Archive1", "LastBackup",
                            "BytesPerSec", "LastBaudRate", "stays in"})
    EXPECT_NE(result.out.find(shown), std::string::npos) << shown << "\n" << result.out;
  EXPECT_NE(result.out.find(keep.string()), std::string::npos);
  for (const char* part : {"home/registry.db", "data", "handset/C"}) EXPECT_TRUE(fs::exists(keep / part)) << part;

  // Every command under "Try next:" runs as written.
  std::istringstream lines(result.out.substr(result.out.find("Try next:")));
  std::string line;
  // Drops the heading line itself, so that the loop starts at the first command.
  std::getline(lines, line);
  int commands = 0;
  // The commands are the lines indented by two spaces; the first line without that indent ends the
  // list.
  while (std::getline(lines, line) && line.starts_with("  ")) {
    SCOPED_TRACE(line);
    EXPECT_EQ(Shell(line), 0);
    ++commands;
  }
  // Without this count the test would pass even if the loop had found no command to run.
  EXPECT_GE(commands, 3);
  // Called directly, since Run would use the fixture's home instead of the kept one. The three
  // records are the old copy of the changed file and the copies of the two removed ones.
  const nlohmann::json levelOne =
      nlohmann::json::parse(RunDabackup(keep / "home", {"catalogue", "list", "--level", "1", "--json"}).out);
  EXPECT_EQ(levelOne["records"].size(), 3u) << levelOne.dump();
  EXPECT_FALSE(fs::exists(RegistryFile()));
}

// Covers a folder with content, an ordinary file, and a folder that would lie inside the sample
// being copied. Each must be refused with exit code 2 before anything is created or changed.
TEST_F(DemoTest, RefusesAKeepFolderThatHoldsSomething) {
  CopySample();
  const fs::path full = scratch_.Path() / "full";
  fs::create_directory(full);
  WriteFileBytes(full / "mine.txt", "mine\n");
  WriteFileBytes(scratch_.Path() / "file", "a file\n");
  const std::vector<std::vector<std::string>> cases = {
      {"--keep", full.string()},
      {"--keep", (scratch_.Path() / "file").string()},
      {"--keep", (handset_ / "inside").string(), "--sample", handset_.string()},
  };
  // Taken after the set-up, so a path that a refused run adds or removes shows as a difference.
  const std::set<std::string> before = ScratchTree();
  for (const auto& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const ProcessResult result = Demo(args);
    EXPECT_EQ(result.exitCode, 2);
    // args[1] is the path given to --keep, which the message must repeat.
    EXPECT_TRUE(result.err.starts_with("dabackup: --keep " + args[1] + ": ")) << result.err;
    EXPECT_EQ(ScratchTree(), before);
  }
  // ScratchTree leaves out the handset folder, so the third case needs this check of its own.
  EXPECT_FALSE(fs::exists(handset_ / "inside"));
  EXPECT_EQ(ReadFileBytes(full / "mine.txt"), "mine\n");
}

// Stops the demo at different points and expects the step's name both in the JSON and on the error
// stream.
TEST_F(DemoTest, StepThatFailsIsNamedAndTheWorkspaceRemoved) {
  fs::create_directory(scratch_.Path() / "no-drives");
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> environment;
    std::string step;
    std::string error;
    int exitCode;
  };
  // A failure while preparing exits with 1, one inside a backup with 5. The last case names no
  // sample and breaks the connection through the environment instead.
  const std::vector<Case> cases = {
      {{"--sample", (scratch_.Path() / "absent").string()}, {}, "prepare the workspace", "does not exist", 1},
      {{"--sample", (scratch_.Path() / "no-drives").string()}, {}, "first backup", "has no drive folder", 5},
      {{}, {"DABACKUP_HANDSET_FAULTS=disconnect-after=2"}, "first backup", "result 2250", 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step + " " + ::testing::PrintToString(c.args));
    std::vector<std::string> args = c.args;
    args.push_back("--json");
    const ProcessResult result = Demo(args, c.environment);
    EXPECT_EQ(result.exitCode, c.exitCode);
    const nlohmann::json demo = nlohmann::json::parse(result.out, nullptr, false);
    EXPECT_EQ(demo["succeeded"], false) << result.out;
    EXPECT_EQ(demo["failedStep"], c.step);
    EXPECT_NE(demo["error"].get<std::string>().find(c.error), std::string::npos) << demo["error"];
    // The message goes to the error stream even with --json, which leaves standard output as pure
    // JSON.
    EXPECT_NE(result.err.find("the demo stopped at its step '" + c.step + "'"), std::string::npos) << result.err;
    // Checked in each round because the cases share tmp_: a leftover would otherwise be blamed on
    // a later case.
    EXPECT_TRUE(IsEmptyFolder(tmp_));
  }
}

}  // namespace
}  // namespace dab::test
