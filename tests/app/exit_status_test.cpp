// dabackup's exit statuses, each as a whole process shows it: 0 only when every file was backed
// up, 23 when some were not (named on standard error), 1 a failed run, 2 a bad command line
// (also a drive the handset lacks), 4 settings that cannot work, 5 a handset that is not
// reachable, 6 another run holding the data folder, 128 + the signal after a clean stop.
// (3, a registry that cannot be used, is in error_cases_test.cpp.)

#include <signal.h>

#include <chrono>
#include <thread>

#include "app/app_fixture.h"

namespace dab::test {
namespace {

using Args = std::vector<std::string>;

// Drives whole dabackup processes into each outcome and checks the exit status together with the
// message and the files left behind. SetUp gives every test a sample handset, a data path and
// registered libraries, so a plain Backup() would succeed and a test then spoils one thing. Faults
// on the handset are switched on for a single run through its environment, which leaves the next
// run unaffected. Two tests start a slow backup in the background and read its progress from its
// error file to know when to act.
class ExitStatusTest : public AppTest {
 protected:
  void SetUp() override {
    CopySample();
    SetDataPath(data_.string());
    ASSERT_EQ(Run({"register"}).exitCode, 0);  // later runs say nothing of it
  }
  Args Backup(Args more = {}) {
    Args args = {"backup", "--handset", handset_.string()};
    args.insert(args.end(), more.begin(), more.end());
    return args;
  }
};

TEST_F(ExitStatusTest, ZeroOnlyWhenEveryFileIsBackedUpAndTwentyThreeWhenSomeAreNot) {
  // Makes the handset refuse one file; the refusal given as -21 comes out of the run as code 5,
  // access denied.
  const std::string refuse = "DABACKUP_HANDSET_FAULTS=refuse=-21:C:\\Documents\\Contract.txt";
  const ProcessResult partial = Run(Backup(), {refuse});
  EXPECT_EQ(partial.exitCode, 23);
  EXPECT_NE(partial.out.find("1 file not backed up (listed on standard error)"), std::string::npos) << partial.out;
  EXPECT_EQ(partial.out.find("Contract.txt"), std::string::npos) << "problems go to standard error";
  EXPECT_EQ(partial.err, "dabackup: C:\\Documents\\Contract.txt: not backed up, access denied (5)\n");

  // The first run could not copy the file, so the second one, with the same fault, must report it
  // again.
  const ProcessResult json = Run(Backup({"--json"}), {refuse});
  EXPECT_EQ(json.exitCode, 23);
  EXPECT_EQ(json.err, partial.err) << "also with --json";
  const nlohmann::json report = nlohmann::json::parse(json.out, nullptr, false);
  ASSERT_EQ(report["problems"].size(), 1u) << json.out;
  EXPECT_EQ(report["problems"][0], (nlohmann::json{{"kind", 4}, {"code", 5}, {"path", "C:\\Documents\\Contract.txt"},
                                                   {"text", "access denied"}}));

  // Without the fault the same file is copied, which shows that an earlier partial run does not
  // keep it from being backed up later.
  const ProcessResult whole = Run(Backup({"--quiet"}));
  EXPECT_EQ(whole.exitCode, 0);
  EXPECT_EQ(whole.out, "") << "--quiet prints only problems";
  EXPECT_EQ(whole.err, "");
  EXPECT_TRUE(fs::exists(data_ / "backup" / "Internal" / "Documents" / "Contract.txt"));
}

TEST_F(ExitStatusTest, FailedRunIsOne) {
  fs::create_directories(data_ / "backup");
  // The text lies where the catalogue of the current device, EPOCUser, belongs, so the backup
  // finds a file it cannot open.
  WriteFileBytes(data_ / "backup" / "EPOCUser.mdb", "not a catalogue\n");
  const ProcessResult result = Run(Backup());
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("the catalogue could not be opened or updated (4313)"), std::string::npos) << result.err;
  EXPECT_EQ(ReadFileBytes(data_ / "backup" / "EPOCUser.mdb"), "not a catalogue\n") << "left as it was";
}

TEST_F(ExitStatusTest, BadCommandLineIsTwoAlsoForADriveTheHandsetLacks) {
  const std::set<std::string> before = ScratchTree();
  struct Case {
    Args args;
    std::string message;
  };
  // Messages are compared by their beginning; those that end in a line break here pin the whole
  // first line. CQ fails although drive C exists, because one missing letter is enough, and qx is
  // reported in capitals as Q, X.
  const std::vector<Case> cases = {
      {{"bakup"}, "dabackup: unknown command 'bakup'; the commands are: registry, catalogue, config, drives, scan, backup"},
      {{"config", "sho"}, "dabackup: unknown command 'sho' of 'dabackup config'; the commands are: show, set\n"},
      {{"catalogue"}, "dabackup: 'dabackup catalogue' needs a command: list, history\n"},
      {Backup({"--drives", "CQ"}), "dabackup: the handset has no drive Q; its drives are C, D, Z\n"},
      {{"scan", "--drives", "qx", "--handset", handset_.string()}, "dabackup: the handset has no drives Q, X; its drives are C, D, Z\n"},
      {{"config", "set", "device", "A/B"}, "dabackup: the device name 'A/B' cannot be a file name"},
      {{"config", "set", "data-path", ""}, "dabackup: the data path is empty"},
      {{"--device", "x:y", "config", "show"}, "dabackup: --device: the device name 'x:y' cannot be a file name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const ProcessResult result = Run(c.args);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_TRUE(result.err.starts_with(c.message)) << result.err;
    EXPECT_EQ(result.out, "");
  }
  EXPECT_EQ(ScratchTree(), before) << "nothing was backed up";
  // The rejected "config set device A/B" above must not have stored its value.
  EXPECT_EQ(Json({"config", "show"})["device"], "EPOCUser");
}

TEST_F(ExitStatusTest, SettingsThatCannotWorkAreFour) {
  const fs::path inside = handset_ / "C" / "backup-here";
  const fs::path outerData = scratch_.Path() / "outer";
  const fs::path nested = outerData / "phone";
  fs::create_directories(outerData);
  // A full copy of the handset below the data folder makes the second case a sound handset in a
  // wrong place.
  fs::copy(handset_, nested, fs::copy_options::recursive);
  const std::string ini = ReadFileBytes(handset_ / "handset.ini");
  const std::string bogusLine = std::to_string(std::count(ini.begin(), ini.end(), '\n') + 1);
  struct Case {
    std::string what;
    // A function rather than a ready state, because each arrangement must be made just before its
    // own run.
    std::function<void()> arrange;
    Args args;
    std::string message;
  };
  // The order matters, since the arrangements add up. Once all drives are off, the later cases
  // that would otherwise stop there pass --drives C. Deleting the registry clears the stored A/B,
  // so the next message names EPOCUser again. The handset.ini error comes last because it stays in
  // the file, and it must be reported although no data path is set by then.
  const std::vector<Case> cases = {
      {"a data path inside the handset folder", [&] { SetDataPath(inside.string()); }, Backup(),
       "lies inside the handset folder"},
      {"a handset folder inside the data folder", [&] { SetDataPath(outerData.string()); },
       {"backup", "--handset", nested.string()}, "lies inside the data folder"},
      {"no drive chosen",
       [&] {
         // ASSERT_EQ leaves only this lambda when it fails; the loop below still runs the case.
         SetDataPath(data_.string());
         for (const char* drive : {"C", "D", "Z"})
           ASSERT_EQ(Run({"drives", "set", drive, "off", "--handset", handset_.string()}).exitCode, 0);
       },
       Backup(), "no drive is chosen for backup (the handset's drives: C, D, Z)"},
      {"a stored device name that cannot be a file name",
       [&] {
         // "config set device" refuses such a name, so it is brought in by a registry import.
         WriteFileBytes(scratch_.Path() / "device.reg",
                        "Windows Registry Editor Version 5.00\n\n"
                        "[HKEY_CURRENT_USER\\SOFTWARE\\Corvanta\\B417PhoneDock\\EngineSettings\\Backup\\Device]\n"
                        "@=\"A/B\"\n");
         ASSERT_EQ(Run({"registry", "import", (scratch_.Path() / "device.reg").string()}).exitCode, 0);
       },
       Backup({"--drives", "C"}), "the device name 'A/B' cannot be a file name"},
      {"no data path", [&] { fs::remove(RegistryFile()); }, Backup(), "no data path is set for EPOCUser"},
      {"a handset.ini with an error",
       [&] { WriteFileBytes(handset_ / "handset.ini", ReadFileBytes(handset_ / "handset.ini") + "[bogus]\n"); },
       Backup({"--drives", "C"}), "handset.ini line " + bogusLine + ": unknown section [bogus]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.arrange();
    const ProcessResult result = Run(c.args);
    EXPECT_EQ(result.exitCode, 4);
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(inside)) << "nothing was written into the handset";
    // nested/.. is the outer data folder, where a backup folder would appear if the second case
    // had gone ahead.
    EXPECT_FALSE(fs::exists(nested / ".." / "backup")) << "nothing was written into the data folder";
    EXPECT_FALSE(fs::exists(data_)) << "no backup was made";
  }
}

TEST_F(ExitStatusTest, HandsetThatIsNotReachableIsFiveWithOneLineAndNoProgress) {
  const fs::path mountPoint = scratch_.Path() / "epoc";  // plpfuse not mounted: an empty folder
  fs::create_directory(mountPoint);
  // Even with --quiet the problem must be printed, and the exact comparison below allows nothing
  // besides it.
  const ProcessResult absent = Run({"backup", "--quiet", "--handset", mountPoint.string()});
  EXPECT_EQ(absent.exitCode, 5);
  EXPECT_EQ(absent.out, "");
  EXPECT_EQ(absent.err, "dabackup: the handset folder " + mountPoint.string() +
                            " has no drive folder: is the handset connected (and mounted, for a plpfuse mount)? A "
                            "handset folder has one sub-folder per drive letter (C or C:, D or D:, ...)\n");

  // Here the handset is there at the start and is lost during the run, which must end in the same
  // status as one that was never there.
  const ProcessResult dropped = Run(Backup(), {"DABACKUP_HANDSET_FAULTS=disconnect-after=2"});
  EXPECT_EQ(dropped.exitCode, 5) << dropped.err;
  EXPECT_NE(dropped.err.find("the handset is not connected (2250)"), std::string::npos) << dropped.err;
}

TEST_F(ExitStatusTest, DataFolderThatAnotherRunHoldsIsSix) {
  // A slow first backup holds the data folder while a second one asks for it.
  const StartedDabackup first =
      StartDabackup(home_, Backup({"--verbose"}), "/dev/null", {"DABACKUP_HANDSET_FAULTS=delay-ms=300"});
  ASSERT_NE(first.pid, 0);
  // Waits at most 600 times 50 ms, 30 seconds, for the first copy. The line appears only because
  // the run has --verbose, and once it is there the run has the data folder in use.
  for (int wait = 0; wait < 600 && ReadFileBytes(first.errFile).find("copying ") == std::string::npos; ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const fs::path otherHome = scratch_.Path() / "other-home";  // its own outputs, the same registry
  fs::create_directories(otherHome);
  // --home points the second run at the first one's registry, and so at the same data folder,
  // while otherHome keeps its output apart.
  const ProcessResult second = RunDabackup(otherHome, Backup({"--home", home_.string()}));
  // The first run is waited for before anything is checked, so it has ended whatever the second
  // one did.
  const ProcessResult firstResult = WaitDabackup(first);
  EXPECT_EQ(second.exitCode, 6) << second.err;
  EXPECT_NE(second.err.find("another dabackup run (process " + std::to_string(first.pid) + ") holds the data folder " +
                            data_.string() + " (33); try again when it has finished"),
            std::string::npos)
      << second.err;
  EXPECT_EQ(firstResult.exitCode, 0) << firstResult.err;
}

TEST_F(ExitStatusTest, StopSignalEndsCleanlyWith128PlusTheSignal) {
  // Twelve files with a delay on the handset make the run long enough for the signal to arrive
  // before the last copy.
  fs::create_directories(handset_ / "C" / "Big");
  for (int i = 0; i < 12; ++i)
    WriteFileBytes(handset_ / "C" / "Big" / ("f" + std::to_string(i) + ".bin"), std::string(60'000, 'x'));
  // The status follows the signal: SIGTERM, 15, gives 143 and SIGHUP, 1, gives 129.
  for (int signal : {SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    // The round before ends with a complete backup; without removing it nothing in Big would be
    // copied again and the wait below would run out.
    fs::remove_all(data_);
    const StartedDabackup started =
        StartDabackup(home_, Backup({"--verbose"}), "/dev/null", {"DABACKUP_HANDSET_FAULTS=delay-ms=100"});
    // Must stop the test here: kill with process 0 would signal the test's own process group.
    ASSERT_NE(started.pid, 0);
    // Once it copies, the signal.
    for (int wait = 0; wait < 600 && ReadFileBytes(started.errFile).find("copying C:\\Big") == std::string::npos; ++wait)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::kill(started.pid, signal);
    const ProcessResult result = WaitDabackup(started);
    EXPECT_EQ(result.exitCode, 128 + signal) << result.err;
    EXPECT_NE(result.err.find("stopping after the current step"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("nothing was left half-written"), std::string::npos) << result.err;
    // Counts the copies that were finished. How many there are depends on timing, so the test asks
    // only that each is whole and that fewer than 12 exist.
    std::size_t copies = 0;
    for (const auto& entry : fs::recursive_directory_iterator(data_)) {
      // A file still bearing "partial" in its name would be a copy that the stopped run left
      // behind.
      EXPECT_EQ(entry.path().filename().string().find("partial"), std::string::npos) << entry.path();
      if (entry.path().parent_path().filename() == "Big") {
        ++copies;
        EXPECT_EQ(ReadFileBytes(entry.path()), std::string(60'000, 'x')) << "whole " << entry.path();
      }
    }
    EXPECT_LT(copies, 12u) << "it stopped before the end";
    // The next backup goes on and completes.
    EXPECT_EQ(Run(Backup()).exitCode, 0);
  }
}

}  // namespace
}  // namespace dab::test
