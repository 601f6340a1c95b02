// dabackup config, drives and scan as a script runs them: exit codes and the JSON fields that
// scripts rely on.

#include <gmock/gmock.h>

#include <cstdio>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "engine/fixtures/handset_engine_fixture.h"

#ifdef DABACKUP_EXECUTABLE

namespace dab::engine::testing {
namespace {

// Runs the command line program as a child process and judges it by its exit code and its JSON. A
// test prepares the handset folder through the fixture, Run starts the program on the fixture's
// home, and Json adds --json and parses what was printed. Test and child share the home and the
// handset folder, so a choice stored by one run, such as a drive switched off, is there for the
// next.
struct Output {
  int exitCode = -1;
  std::string text;
};

// The executable the build made, or the one DABACKUP_TEST_EXECUTABLE names.
std::string Executable() {
  // An unset variable gives null and the built executable is used; a variable that is set wins.
  const char* chosen = std::getenv("DABACKUP_TEST_EXECUTABLE");
  return chosen ? chosen : DABACKUP_EXECUTABLE;
}

class CliTest : public HandsetEngineTest {
 protected:
  void SetUp() override {
    // Skipping in SetUp keeps the test body from running, so a missing executable counts as
    // skipped and not as failed.
    if (!std::filesystem::exists(Executable())) GTEST_SKIP() << Executable() << " is not built";
  }
  Output Run(const std::string& arguments) {
    // The executable and the home are put in single quotes so that spaces survive the shell;
    // neither may contain a single quote. The arguments go in as they are, so callers quote their
    // own paths. Error output is dropped to keep text parseable as JSON.
    std::string command(1, '\'');
    command.append(Executable()).append("' --home '").append(home_.path().string());
    command.append("' ").append(arguments).append(" 2>/dev/null");
    Output out;
    FILE* pipe = popen(command.c_str(), "r");
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.text.append(buffer, n);
    // The output is read to its end before pclose waits, or a child with much to print could block
    // on a full pipe.
    const int status = pclose(pipe);
    // A child ended by a signal has no exit code and gives -1, which no exit code equals.
    out.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
  }
  nlohmann::json Json(const std::string& arguments, int expectedExit = 0) {
    Output out = Run(arguments + " --json");
    EXPECT_EQ(out.exitCode, expectedExit) << arguments << "\n" << out.text;
    // With exceptions switched off, malformed output yields a discarded value instead of a throw
    // from the parser.
    return nlohmann::json::parse(out.text, nullptr, false);
  }
  // The leading space lets tests append this directly to a command.
  std::string Handset() { return " --handset '" + handset_.root().string() + "'"; }
};

TEST_F(CliTest, ConfigStoresAHostPathInWindowsForm) {
  const nlohmann::json set = Json("config set data-path '" + data_.string() + "'");
  EXPECT_EQ(set["dataPath"], text::ToUtf8Lossy(dataPc_));
  EXPECT_EQ(set["dataPathHost"], data_.string());
  EXPECT_EQ(Json("config set archive-levels 5")["archiveLevels"], 5);
  const nlohmann::json shown = Json("config show");
  EXPECT_EQ(shown["device"], "EPOCUser");
  EXPECT_EQ(shown["archiveLevels"], 5);
  EXPECT_EQ(Run("config set archive-levels many").exitCode, 2);
}

TEST_F(CliTest, DrivesShowNamesAndChoices) {
  handset_.Manifest("[drive D]\nvolume = Memory card\n");
  handset_.Folder("C/x");
  handset_.Folder("D/y");
  // Stored by one process and read by the next, which shows that the choice outlives the run.
  EXPECT_EQ(Run("drives set D off" + Handset()).exitCode, 0);
  const nlohmann::json drives = Json("drives" + Handset());
  ASSERT_EQ(drives["drives"].size(), 2u);
  EXPECT_EQ(drives["drives"][0], (nlohmann::json{{"letter", "C"}, {"name", "Internal"}, {"backup", 1}}));
  EXPECT_EQ(drives["drives"][1], (nlohmann::json{{"letter", "D"}, {"name", "Memory card"}, {"backup", 0}}));
  EXPECT_EQ(Run("drives").exitCode, 2);  // no handset named
}

TEST_F(CliTest, ScanPrintsTheListsWithTheirFields) {
  handset_.Manifest("[drive D]\nvolume = Card\n");
  handset_.File("Z/system/data/version.txt", "V2\n");
  handset_.File("C/Documents/a.txt", "abc", At(8, 0, 0));
  handset_.File("D/d.txt", "d", At(8, 0, 0));
  handset_.Folder("C/Empty");
  ASSERT_EQ(Run("drives set D off" + Handset()).exitCode, 0);
  const nlohmann::json scan = Json("scan" + Handset());
  EXPECT_EQ(scan["result"], 0);
  EXPECT_EQ(scan["handsetVersion"], "V2\n");
  EXPECT_EQ(scan["bytesToCopy"], 6);  // a.txt and the version file, 3 bytes each
  EXPECT_EQ(scan["drives"], (nlohmann::json::array({{{"letter", "C"}, {"name", "Internal"}}, {{"letter", "Z"}, {"name", "Drive Z"}}})));
  const nlohmann::json& copy = scan["lists"]["copy"];
  ASSERT_EQ(copy.size(), 2u);  // a.txt and the version file; D is not backed up
  EXPECT_EQ(copy[0]["path"], "C:\\Documents\\a.txt");
  EXPECT_EQ(copy[0]["size"], 3);
  EXPECT_EQ(copy[0]["modified"], time::ToTicks(At(8, 0, 0)));
  EXPECT_EQ(copy[0]["problem"], (nlohmann::json{{"kind", 0}, {"code", 0}, {"path", ""}, {"text", ""}}));
  for (const char* list : {"archive", "removal", "handsetEmptyFolders", "pcEmptyFolders", "foldersToCreate", "foldersToRemove"})
    EXPECT_TRUE(scan["lists"][list].is_array()) << list;
  EXPECT_EQ(scan["lists"]["foldersToCreate"][0]["path"], "C:\\Empty");
  // D is still switched off here: naming it with --drives scans it all the same, while the scan
  // above took C and Z only.
  EXPECT_EQ(Json("scan --drives D" + Handset())["lists"]["copy"][0]["path"], "D:\\d.txt");
}

TEST_F(CliTest, ScanNeedsADataPath) {
  handset_.Folder("C/x");
  SetText(kDeviceKey, u"DataPath", u"");
  // Closes this process's registry before the child opens the one in the same home.
  reg::CloseRegistry();
  EXPECT_EQ(Run("scan" + Handset()).exitCode, 4) << "the settings cannot work";
}

}  // namespace
}  // namespace dab::engine::testing

#endif
