// dabackup verify, prune, log and config show as whole processes: verify names each kind of damage
// and exits 1 until it is mended; prune after lowering the levels from 3 to 1 frees the space of
// levels 2 and 3 and leaves a data folder that verify passes; every backup is in the log.

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>

#include "app/app_fixture.h"

namespace dab::test {
namespace {

// Runs the built program on a copied sample handset and checks that its data-folder tools agree
// with one another. SetUp copies the sample and sets the data path but makes no backup, so a test
// calls Backup() when it wants one. ChangeLetter gives the next backup something to replace, and
// Verify ties the exit code to the JSON findings. State passes from run to run through what is on
// disk, so the order of calls within a test matters. FolderBytes gives the sum that prune's own
// figure is held against.
std::uintmax_t FolderBytes(const fs::path& folder) {
  std::uintmax_t bytes = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) bytes += entry.file_size();
  return bytes;
}

class ToolsCommandTest : public AppTest {
 protected:
  void SetUp() override {
    CopySample();
    SetDataPath(data_.string());
  }
  nlohmann::json Backup() { return Json({"backup", "--handset", handset_.string(), "--no-progress"}); }
  // Changes the letter, an hour later each time.
  void ChangeLetter(int round) {
    const fs::path letter = handset_ / "C/Documents/Letters/To the bank.txt";
    // Read before the append, because writing sets the time to now. Each round then lands exactly
    // one hour after the round before, whatever the clock says.
    const auto time = fs::last_write_time(letter);
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // time is set. A later flush would overwrite that time.
    std::ofstream(letter, std::ios::app) << "P.S. number " << round << "\n";
    fs::last_write_time(letter, time + std::chrono::hours(1));
  }
  nlohmann::json Verify(int expectedExit) {
    const ProcessResult result = Run({"verify", "--json"});
    EXPECT_EQ(result.exitCode, expectedExit) << result.out << result.err;
    // With exceptions off, output that is not JSON gives a discarded value instead of a throw, and
    // the exit code check above has already printed the raw text.
    return nlohmann::json::parse(result.out, nullptr, false);
  }
};

TEST_F(ToolsCommandTest, VerifyNamesEachDamageUntilItIsMended) {
  Backup();
  const fs::path copy = data_ / "backup/Internal/Documents/Letters/To the bank.txt";
  // The whole copy is read while still intact, since both damages to it are mended by writing
  // these bytes back.
  const std::string bytes = [&] {
    std::ifstream in(copy, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  struct Damage {
    const char* kind;
    fs::path path;
    std::function<void()> apply;
    std::function<void()> mend;
  };
  const fs::path stray = data_ / "backup/Internal/Documents/stray.txt";
  const fs::path partial = data_ / "backup/Internal/Documents/~dabackup:partial";
  // Opening without append truncates, so the content replaces the copy, or creates it again after
  // a removal.
  const auto write = [&](const std::string& content) { std::ofstream(copy, std::ios::binary) << content; };
  std::string changed = bytes;
  changed[3] ^= 0x20;  // one letter's case: the size stays, the sum does not
  // The mended copy gets a new write time, and verify must still pass it. The partial file must
  // count once, as partial and not as unrecorded too.
  const std::vector<Damage> damages = {
      {"changed", copy, [&] { write(changed); }, [&] { write(bytes); }},
      {"missing", copy, [&] { fs::remove(copy); }, [&] { write(bytes); }},
      {"unrecorded", stray, [&] { std::ofstream(stray) << "x"; }, [&] { fs::remove(stray); }},
      {"partial", partial, [&] { std::ofstream(partial) << "half a file"; }, [&] { fs::remove(partial); }},
  };
  // Every damage is mended before the next is applied, so exactly one finding is due each time.
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.kind);
    damage.apply();
    const nlohmann::json found = Verify(1);
    EXPECT_FALSE(found["holds"]);
    ASSERT_EQ(found["findings"].size(), 1u) << found.dump();
    EXPECT_EQ(found["findings"][0]["kind"], damage.kind);
    EXPECT_EQ(found["findings"][0]["path"], damage.path.string());
    // Without --json the findings go to stderr, with two spaces between kind and path, and the
    // count goes to stdout.
    const ProcessResult text = Run({"verify"});
    EXPECT_NE(text.err.find(std::string("dabackup: ") + damage.kind + "  " + damage.path.string()), std::string::npos)
        << text.err;
    EXPECT_NE(text.out.find("1 finding"), std::string::npos) << text.out;
    damage.mend();
    EXPECT_TRUE(Verify(0)["holds"]);
  }
}

TEST_F(ToolsCommandTest, PruneAfterLoweringTheLevelsFreesLevelsTwoAndThreeAndVerifyHolds) {
  // Round 0 makes the first copy and rounds 1 to 3 each change the letter, so three older forms
  // exist and fill Archive1 to Archive3.
  for (int round = 0; round < 4; ++round) {
    if (round > 0) ChangeLetter(round);
    Backup();
  }
  for (const char* level : {"Archive1", "Archive2", "Archive3"}) ASSERT_TRUE(fs::exists(data_ / level)) << level;
  // Measured now, because the folders are gone by the time prune's figure is checked.
  const std::uintmax_t levelsTwoAndThree = FolderBytes(data_ / "Archive2") + FolderBytes(data_ / "Archive3");
  ASSERT_GT(levelsTwoAndThree, 0u);
  ASSERT_EQ(Run({"config", "set", "archive-levels", "1"}).exitCode, 0);

  // Changing the setting removes nothing by itself: the two levels stay on disk and verify reports
  // them until prune runs.
  const nlohmann::json before = Verify(1);
  ASSERT_EQ(before["findings"].size(), 2u) << before.dump();
  for (const auto& finding : before["findings"]) EXPECT_EQ(finding["kind"], "above-levels");

  // The dry run must announce the same number of bytes as the real one and leave the folders
  // standing.
  const nlohmann::json dry = Json({"prune", "--dry-run"});
  EXPECT_EQ(dry["bytesFreed"], levelsTwoAndThree);
  EXPECT_TRUE(fs::exists(data_ / "Archive3"));
  const nlohmann::json pruned = Json({"prune"});
  EXPECT_EQ(pruned["bytesFreed"], levelsTwoAndThree);
  ASSERT_EQ(pruned["removed"].size(), 2u);
  EXPECT_EQ(pruned["removed"][0]["folder"], (data_ / "Archive2").string());
  // The letter is the one file that changed, so this level holds a single record.
  EXPECT_EQ(pruned["removed"][1]["records"], 1);
  EXPECT_FALSE(fs::exists(data_ / "Archive2"));
  EXPECT_FALSE(fs::exists(data_ / "Archive3"));
  EXPECT_TRUE(fs::exists(data_ / "Archive1"));
  EXPECT_TRUE(Verify(0)["holds"]);
  const auto listed = Json({"catalogue", "list"});
  for (const auto& record : listed["records"]) EXPECT_LE(record["archiveLevel"], 1);

  // The next backup goes on with one level.
  ChangeLetter(5);
  Backup();
  EXPECT_FALSE(fs::exists(data_ / "Archive2"));
}

TEST_F(ToolsCommandTest, EveryBackupIsLoggedAndConfigShowNamesTheLast) {
  EXPECT_EQ(Json({"config", "show"})["lastRun"], nullptr);
  const nlohmann::json first = Backup();
  ChangeLetter(1);
  const nlohmann::json second = Backup();
  // A backup that fails is logged too: the handset's link goes down half-way.
  ChangeLetter(2);
  const ProcessResult failed = Run({"backup", "--handset", handset_.string(), "--no-progress"},
                                   {"DABACKUP_HANDSET_FAULTS=disconnect-after=3"});
  EXPECT_NE(failed.exitCode, 0) << failed.out << failed.err;

  const nlohmann::json log = Json({"log"});
  EXPECT_EQ(log["log"], (data_ / "backup" / "EPOCUser.log").string());
  const nlohmann::json& runs = log["runs"];
  // Asserted before indexing: runs[2] must exist, and the list goes from the oldest run to the
  // newest.
  ASSERT_EQ(runs.size(), 3u) << log.dump();
  EXPECT_NE(runs[2]["result"], 0);
  EXPECT_FALSE(runs[2]["resultText"].get<std::string>().empty());
  EXPECT_EQ(runs[0]["filesCopied"], first["filesCopied"]);
  EXPECT_EQ(runs[0]["bytesCopied"], first["bytesCopied"]);
  EXPECT_EQ(runs[1]["filesCopied"], second["filesCopied"]);
  EXPECT_EQ(runs[1]["result"], 0);
  EXPECT_EQ(runs[1]["drives"], "CDZ");
  EXPECT_LE(runs[0]["start"], runs[0]["end"]);
  EXPECT_LE(runs[0]["end"], runs[1]["start"]);
  const std::string iso = runs[1]["startUtc"];
  // The shortest accepted form, such as 2001-02-03T04:05:06Z, has 20 characters with the T at
  // index 10.
  EXPECT_TRUE(iso.size() >= 20 && iso[10] == 'T' && iso.back() == 'Z') << iso;
  EXPECT_EQ(Json({"log", "--last", "1"})["runs"].size(), 1u);

  const nlohmann::json shown = Json({"config", "show"});
  // The last run is the failed one, so a failure counts as a run here and is shown whole.
  EXPECT_EQ(shown["lastRun"], runs[2]);
  const ProcessResult text = Run({"config", "show"});
  EXPECT_NE(text.out.find("last run:"), std::string::npos) << text.out;
}

TEST_F(ToolsCommandTest, WhileAnotherRunHoldsTheDataFolderTheToolsWaitForNothingAndChangeNothing) {
  Backup();
  ASSERT_EQ(Run({"config", "set", "archive-levels", "0"}).exitCode, 0);
  // Held as a backup holds it: the kernel's lock on the lock file, with the holder's process id.
  const int fd = ::open((data_ / "dabackup.lock").c_str(), O_RDWR | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  // flock belongs to the open file description, so a child process that opens the file itself is
  // refused. LOCK_NB makes the test fail at once instead of hanging if the lock is taken.
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  const std::string pid = std::to_string(::getpid());
  // Emptied first, or a shorter id would keep the tail of a longer one: 678 written over 12345
  // would read 67845.
  ASSERT_EQ(::ftruncate(fd, 0), 0);
  ASSERT_EQ(::pwrite(fd, pid.data(), pid.size(), 0), static_cast<ssize_t>(pid.size()));
  // Taken after the lock file is written, so a difference later can only come from the commands in
  // the loop.
  const auto before = ScratchTree();
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"verify"}, {"prune"}, {"restore", "C:\\Documents", "--to", (scratch_.Path() / "out").string()}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const ProcessResult result = Run(args);
    EXPECT_EQ(result.exitCode, 6);
    EXPECT_NE(result.err.find("another dabackup run (process " + pid + ") holds the data folder"), std::string::npos)
        << result.err;
  }
  EXPECT_EQ(ScratchTree(), before);
  ::close(fd);
  // Closing the descriptor released the lock, so the same command now runs and finds the data
  // folder in order.
  EXPECT_TRUE(Verify(0)["holds"]);
}

}  // namespace
}  // namespace dab::test
