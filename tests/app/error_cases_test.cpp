// dabackup's handset commands when something is wrong: a bad command line, a handset folder that
// is missing, a data path that cannot be made, a registry that cannot be read. Each says what is
// wrong on standard error, exits non-zero, and changes nothing.

#include <unistd.h>

#include "app/app_fixture.h"

namespace dab::test {
namespace {

using Args = std::vector<std::string>;

// Runs dabackup with one thing wrong at a time and compares the exit status, the message and the
// state of the disk before and after. The tests that expect nothing to change take a snapshot of
// the registry or the scratch tree once their own setup is done, then loop over a table of cases
// and compare after the runs. No libraries are registered beforehand, so an early refusal must
// also come before dabackup's own first registration. The test of a registration cut short is the
// exception: there the run must repair the registry and succeed.
class ErrorCasesTest : public AppTest {
 protected:
  std::string Handset() const { return handset_.string(); }
};

TEST_F(ErrorCasesTest, BadCommandLinesExitTwoAndTouchNothing) {
  // With a sound handset in place, the command line is the only thing that can be wrong in these
  // cases.
  CopySample();
  // The list mixes bad values, a missing value, unknown options and unknown commands; each must
  // end in the same status and a pointer to --help.
  const std::vector<Args> cases = {
      {"scan", "--drives", "1", "--handset", Handset()},
      {"backup", "--drives", "c:", "--handset", Handset()},
      {"drives", "set", "12", "on", "--handset", Handset()},
      {"drives", "set", "D", "maybe", "--handset", Handset()},
      {"scan", "--handset"},
      {"backup", "--bogus", "--handset", Handset()},
      {"catalogue", "list", "--level", "x"},
      {"catalogue", "frobnicate"},
      {"demo", "--keep"},
      {"demo", "--frobnicate"},
  };
  for (const Args& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const ProcessResult result = Run(args);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_TRUE(result.err.starts_with("dabackup: ")) << result.err;
    EXPECT_NE(result.err.find("--help"), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
  }
  // This test sets no data path, so a registry file could only come from one of the runs: a bad
  // command line has to be refused before the registry is created.
  EXPECT_FALSE(fs::exists(RegistryFile()));
  EXPECT_TRUE(ScratchTree().empty());
}

TEST_F(ErrorCasesTest, MissingHandsetFolderIsNamedAndNothingChanges) {
  SetDataPath(data_.string());
  // Taken after SetDataPath, so a difference later can only come from the runs below.
  const std::string registry = ReadFileBytes(RegistryFile());
  const std::string missing = (scratch_.Path() / "no-such-handset").string();
  struct Case {
    Args args;
    std::vector<std::string> environment;
  };
  // The last case gives the folder through the environment instead of --handset and must get the
  // same message.
  const std::vector<Case> cases = {
      {{"scan", "--handset", missing}, {}},
      {{"backup", "--handset", missing}, {}},
      {{"drives", "--handset", missing}, {}},
      {{"drives", "set", "D", "off", "--handset", missing}, {}},
      {{"backup"}, {"DABACKUP_HANDSET=" + missing}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const ProcessResult result = Run(c.args, c.environment);
    EXPECT_EQ(result.exitCode, 5) << "the handset is not reachable";
    // Comparing the whole text also shows that no library was registered before the folder was
    // checked, since that would add a line.
    EXPECT_EQ(result.err, "dabackup: the handset folder " + missing + " does not exist or is not a folder\n");
    EXPECT_EQ(ReadFileBytes(RegistryFile()), registry);
  }
  EXPECT_TRUE(ScratchTree().empty()) << "no data folder";
}

TEST_F(ErrorCasesTest, DataPathThatCannotBeMadeStopsTheBackupBeforeAnythingIsWritten) {
  CopySample();
  WriteFileBytes(scratch_.Path() / "file", "a file, not a folder\n");
  fs::create_directory(scratch_.Path() / "read-only");
  // Read and search permission without write lets the folder be entered but nothing be created in
  // it.
  fs::permissions(scratch_.Path() / "read-only", fs::perms::owner_read | fs::perms::owner_exec);
  struct Case {
    std::string dataPath;
    std::string why;
    bool needsNonRoot;  // the superuser writes into read-only folders
  };
  // The first path runs through a regular file, so creating it fails for the superuser as well;
  // the second depends on permissions and is skipped for that user.
  const std::vector<Case> cases = {
      {(scratch_.Path() / "file" / "data").string(), "cannot create the data folder", false},
      {(scratch_.Path() / "read-only" / "data").string(), "cannot create the data folder", true},
      {"Q:\\phone", "names no folder on this computer", false},  // a drive letter without a mapping
  };
  // Taken after the file and the read-only folder exist, so that only what a backup adds would
  // show as a difference.
  const std::set<std::string> before = ScratchTree();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dataPath);
    if (c.needsNonRoot && ::geteuid() == 0) continue;
    // Each case replaces the data path left by the one before, so the cases do not depend on each
    // other.
    SetDataPath(c.dataPath);
    const ProcessResult result = Run({"backup", "--handset", Handset()});
    EXPECT_EQ(result.exitCode, 4) << "the settings cannot work";
    EXPECT_NE(result.err.find(c.why), std::string::npos) << result.err;
    // Whatever the reason, the message must name the command that mends the setting.
    EXPECT_NE(result.err.find("'dabackup config set data-path DIR'"), std::string::npos) << result.err;
    EXPECT_EQ(ScratchTree(), before);
    EXPECT_EQ(ReadFileBytes(scratch_.Path() / "file"), "a file, not a folder\n");
  }
}

// A run killed while it registers the libraries (its first run, in a new home) leaves part of
// a registration; the next run makes it whole instead of failing for ever.
TEST_F(ErrorCasesTest, ARegistrationCutShortIsMadeWholeByTheNextRun) {
  CopySample();
  SetDataPath(data_.string());
  struct Cut {
    const char* what;
    std::u16string clsid;     // the class whose registration was cut short
    bool keepServer;          // its InProcServer32 written, its ThreadingModel not yet
    const char* registeredAgain;
  };
  // The first cut removes a class's whole InProcServer32 key, the second leaves the key but takes
  // its ThreadingModel; dabackup has to notice both states.
  const Cut cuts[] = {
      {"the router socket's class not yet written", u"{DA100070-B417-4DBE-A13A-AB798F48E4FD}", false,
       "registered the folder handset library"},
      {"the engine's class without its threading model", u"{DA10003F-B417-4DBE-A13A-AB798F48E4FD}", true,
       "registered the engine library"},
  };
  for (const Cut& cut : cuts) {
    SCOPED_TRACE(cut.what);
    // Each round starts from a whole registration, so just the damage made below is there to find.
    ASSERT_EQ(Run({"register"}).exitCode, 0);
    {
      // The test edits the registry file within its own process, and the block ends by closing it
      // before dabackup opens the same file.
      reg::UseRegistryFile(RegistryFile());
      reg::UniqueKey server;
      ASSERT_EQ(reg::RegOpenKeyEx(reg::HKEY_CLASSES_ROOT, u"CLSID\\" + cut.clsid + u"\\InProcServer32", server.Put()),
                0);
      ASSERT_EQ(reg::RegDeleteValue(server.Get(), u"ThreadingModel"), 0);
      // Lets go of the handle on InProcServer32 before that key may be deleted through its parent.
      server = reg::UniqueKey();
      if (!cut.keepServer) {
        reg::UniqueKey id;
        ASSERT_EQ(reg::RegOpenKeyEx(reg::HKEY_CLASSES_ROOT, u"CLSID\\" + cut.clsid, id.Put()), 0);
        ASSERT_EQ(reg::RegDeleteKey(id.Get(), u"InProcServer32"), 0);
      }
      reg::CloseRegistry();
      reg::UseRegistryFile({});
    }
    const ProcessResult scan = Run({"scan", "--handset", Handset()});
    EXPECT_EQ(scan.exitCode, 0) << scan.err;
    // A successful scan alone would not show a repair, so the message must name the library that
    // was registered again.
    EXPECT_NE(scan.err.find(cut.registeredAgain), std::string::npos) << scan.err;
  }
}

TEST_F(ErrorCasesTest, UnreadableRegistryIsNamedAndLeftAsItWas) {
  CopySample();
  const std::string garbage = "this is not a registry database\n";
  WriteFileBytes(RegistryFile(), garbage);
  // Commands that only read are listed beside those that write, and register and unregister too:
  // none may replace the file with a fresh database.
  const std::vector<Args> cases = {
      {"config", "show"},
      {"config", "set", "data-path", data_.string()},
      {"config", "set", "archive-levels", "2"},
      {"drives", "--handset", Handset()},
      {"drives", "set", "D", "off", "--handset", Handset()},
      {"scan", "--handset", Handset()},
      {"backup", "--handset", Handset()},
      {"catalogue", "list"},
      {"catalogue", "history", "C:\\Documents\\Contract.txt"},
      {"register"},
      {"unregister"},
  };
  for (const Args& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const ProcessResult result = Run(args);
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_EQ(result.err, "dabackup: cannot open registry database " + RegistryFile().string() +
                              ": file is not a database. Move it aside or restore it from a backup.\n");
    // Compared after each command, so a failure is traced to the command that changed the file.
    EXPECT_EQ(ReadFileBytes(RegistryFile()), garbage);
  }
  EXPECT_TRUE(ScratchTree().empty()) << "no data folder";
}

}  // namespace
}  // namespace dab::test
