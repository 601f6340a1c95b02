// dabackup backup as a script runs it: the JSON fields, the exit status, --retry, and Ctrl-C.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "engine/fixtures/run_fixture.h"

#ifdef DABACKUP_EXECUTABLE

// Starts the dabackup program as a child process and judges it by its exit status, its JSON and
// the files it leaves. The fixture's Backup builds the arguments and an environment taken from
// environ, spawns the child with its output going to a file, calls an optional callback, then
// waits and parses the output. It returns only after the child has ended, so the callback is where
// a test sends a signal or starts a second backup alongside the first.
extern char** environ;

namespace dab::engine::testing {
namespace {

struct Output {
  // Stays -1 for a child that did not exit by itself, a value no real exit status can have.
  int exitCode = -1;
  std::string out;
  nlohmann::json json;
};

class BackupCommandTest : public RunFixture {
 protected:
  // Starts dabackup with `arguments` (after "backup --json"), its home the test's, and the fault
  // plan `faults` in DABACKUP_HANDSET_FAULTS; `whileRunning` is called with its process id.
  Output Backup(std::vector<std::string> arguments, const std::string& faults = "",
                const std::function<void(pid_t)>& whileRunning = {}) {
    // Numbered because calls can nest: a backup started from the callback must not truncate the
    // output file of the one still running.
    const fs::path outFile = home_.root() / ("stdout-" + std::to_string(++runs_) + ".txt");
    std::vector<std::string> args = {DABACKUP_EXECUTABLE, "--home", home_.path().string(), "backup", "--json",
                                     "--handset", handset_.root().string()};
    args.insert(args.end(), arguments.begin(), arguments.end());
    // posix_spawn takes pointers ended by a null one. They point into the strings of args, which
    // must not change or grow until the child is started.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStrings;
    // Leaves out DABACKUP_ variables of the calling shell, so that they cannot alter the child;
    // the fault plan is added afterwards. The pointers are gathered once the list is complete, as
    // growing it could move the strings.
    for (char** e = environ; *e; ++e)
      if (!std::string_view(*e).starts_with("DABACKUP_")) envStrings.emplace_back(*e);
    if (!faults.empty()) envStrings.push_back("DABACKUP_HANDSET_FAULTS=" + faults);
    std::vector<char*> env;
    for (auto& e : envStrings) env.push_back(e.data());
    env.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // A file takes any amount of output without a reader, whereas a full pipe would stall the
    // child while the callback runs.
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    Output output;
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, DABACKUP_EXECUTABLE, &actions, nullptr, argv.data(), env.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    if (whileRunning) whileRunning(pid);
    int status = 0;
    waitpid(pid, &status, 0);
    output.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream in(outFile);
    output.out.assign(std::istreambuf_iterator<char>(in), {});
    // With exceptions turned off, output that is not JSON gives a discarded value; the raw text
    // remains in out for the failure messages.
    output.json = nlohmann::json::parse(output.out, nullptr, false);
    return output;
  }

  // What the data folder's lock file holds: the holder's process id while one holds it.
  std::string LockFile() const {
    std::ifstream in(Data() / "dabackup.lock");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  int runs_ = 0;
};

TEST_F(BackupCommandTest, JsonReportsTheRunAndTheScan) {
  HandsetFile("C/a.txt", "alpha", At(1));
  HandsetFile("C/Docs/b.txt", "bravo", At(1));
  Output first = Backup({"--drives", "c"});
  ASSERT_EQ(first.exitCode, 0) << first.out;
  EXPECT_EQ(first.json["result"], 0);
  EXPECT_EQ(first.json["filesCopied"], 2);
  EXPECT_EQ(first.json["bytesCopied"], 10);
  EXPECT_TRUE(first.json.contains("bytesPerSecond"));
  EXPECT_TRUE(first.json["problems"].empty());
  EXPECT_EQ(first.json["scan"]["result"], 0);
  EXPECT_EQ(first.json["scan"]["lists"]["copy"].size(), 2u);
  EXPECT_EQ(first.json["scan"]["drives"][0]["name"], "Internal");
  EXPECT_EQ(PcFile("Backup/Internal/Docs/b.txt"), "bravo");

  // The drive is now given as a capital letter; finding nothing to copy shows that both spellings
  // mean the same drive and the same copies.
  Output second = Backup({"--drives", "C"});
  ASSERT_EQ(second.exitCode, 0) << second.out;
  EXPECT_EQ(second.json["filesCopied"], 0);
  EXPECT_TRUE(second.json["scan"]["lists"]["copy"].empty());
}

TEST_F(BackupCommandTest, FailedFilesAreReportedAndRetriedOnRequest) {
  HandsetFile("C/a.txt", "alpha", At(1));
  HandsetFile("C/b.txt", "bravo", At(1));
  const std::string refuse = "refuse=-21:C:\\b.txt";

  Output plain = Backup({"--drives", "C"}, refuse);
  EXPECT_EQ(plain.exitCode, 23) << "a failed file is not a failed run, but the backup is not whole";
  ASSERT_EQ(plain.json["problems"].size(), 1u) << plain.out;
  EXPECT_EQ(plain.json["problems"][0]["kind"], 4);
  // The refusal status -21 arrives as code 5, as in the table of MapHandsetError.
  EXPECT_EQ(plain.json["problems"][0]["code"], 5);
  EXPECT_EQ(plain.json["problems"][0]["path"], "C:\\b.txt");
  EXPECT_FALSE(PcExists("Backup/Internal/b.txt"));

  // The same refusal is in force for this child, yet the file arrives: it stops the first attempt
  // but not the retry.
  Output retried = Backup({"--drives", "C", "--retry"}, refuse);
  EXPECT_EQ(retried.exitCode, 0);
  EXPECT_TRUE(retried.json["problems"].empty()) << retried.out;
  EXPECT_EQ(PcFile("Backup/Internal/b.txt"), "bravo");
  ExpectCatalogueMatchesDisk();

  // A retry that fails again is reported once; the earlier copy stays.
  HandsetFile("C/b.txt", "bravo two", At(2));
  // The refusal alone was overcome above, so copy-fail is added to make the retry fail as well.
  // Two failures of one file must still give one problem.
  Output failing = Backup({"--drives", "C", "--retry"}, refuse + ";copy-fail=5:C:\\b.txt");
  EXPECT_EQ(failing.exitCode, 23);
  ASSERT_EQ(failing.json["problems"].size(), 1u) << failing.out;
  EXPECT_EQ(PcFile("Backup/Internal/b.txt"), "bravo");
}

TEST_F(BackupCommandTest, CtrlCStopsCleanly) {
  for (int i = 0; i < 20; ++i) HandsetFile("C/f" + std::to_string(i) + ".txt", std::string(50'000, 'a'), At(1));
  ASSERT_EQ(Backup({"--drives", "C"}).exitCode, 0);
  for (int i = 0; i < 20; ++i) HandsetFile("C/f" + std::to_string(i) + ".txt", std::string(50'000, 'b'), At(2));

  Output stopped = Backup({"--drives", "C"}, "delay-ms=150", [](pid_t pid) {
    // The delay in the fault plan stretches the run, so that the signal finds it under way.
    usleep(700'000);
    kill(pid, SIGINT);
  });
  // This is 130, returned by the program itself. A child killed outright by the signal would give
  // -1 here.
  EXPECT_EQ(stopped.exitCode, 128 + SIGINT);
  EXPECT_EQ(stopped.json["result"], 995) << stopped.out;
  EXPECT_FALSE(PcExists("Backup/Internal/~dabackup:partial"));
  for (int i = 0; i < 20; ++i) {
    const auto copy = PcFile("Backup/Internal/f" + std::to_string(i) + ".txt");
    ASSERT_TRUE(copy);
    // Old and new versions have the same length, so the whole content is compared; a mixture of
    // both or a shortened copy fails.
    EXPECT_TRUE(*copy == std::string(50'000, 'a') || *copy == std::string(50'000, 'b')) << "whole, old or new";
  }
  ExpectCatalogueMatchesDisk();
}

TEST_F(BackupCommandTest, ASecondBackupIntoTheSameDataFolderIsRefusedAtOnce) {
  for (int i = 0; i < 20; ++i) HandsetFile("C/f" + std::to_string(i) + ".txt", std::string(50'000, 'a'), At(1));
  Output second;
  bool firstStillRan = false;
  pid_t firstPid = 0;
  Output first = Backup({"--drives", "C"}, "delay-ms=150", [&](pid_t pid) {
    firstPid = pid;
    const std::string id = std::to_string(pid) + "\n";
    // Polls for at most 2,000 times 5 ms, about ten seconds, until the first child has written its
    // process id; starting the second earlier could let it take the folder first.
    for (int i = 0; i < 2000 && LockFile() != id; ++i) usleep(5'000);
    // A failure here leaves only the callback. The first child is still waited for, and
    // firstStillRan stays false, so the test fails below as well.
    ASSERT_EQ(LockFile(), id) << "the first backup holds the data folder";
    second = Backup({"--drives", "C"});
    // It did not wait for the first to finish.
    firstStillRan = waitpid(pid, nullptr, WNOHANG) == 0;
  });
  EXPECT_TRUE(firstStillRan);
  EXPECT_NE(second.exitCode, 0) << second.out;
  EXPECT_EQ(second.json["scan"]["result"], 33) << second.out;
  EXPECT_EQ(second.json["scan"]["dataFolderHolder"], firstPid) << "the scan says who holds the data folder";
  EXPECT_EQ(second.json["filesCopied"], 0);

  ASSERT_EQ(first.exitCode, 0) << first.out;
  EXPECT_EQ(first.json["filesCopied"], 20);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(PcFile("Backup/Internal/f" + std::to_string(i) + ".txt"), std::string(50'000, 'a'));
  ExpectCatalogueMatchesDisk();
  EXPECT_EQ(LockFile(), "") << "released";
}

}  // namespace
}  // namespace dab::engine::testing

#endif
