// Times in one form, as a whole process: local time with its offset from UTC in every text (log,
// config show, catalogue), UTC with --in-utc, ISO 8601 UTC in JSON (lastBackup too); and the log
// names what ended a run in words: the stop signal, each problem's reason.

#include <signal.h>

#include <chrono>
#include <regex>
#include <thread>

#include "app/app_fixture.h"

namespace dab::test {
namespace {

// Each test starts the program several times against a copied sample handset: first a backup that
// leaves something to show, then the commands that read it back. What one process stored on disk
// is thus what the next one prints, and no state is carried over in memory. SetUp must register
// the handset before a backup can run.
class ShownTimesTest : public AppTest {
 protected:
  void SetUp() override {
    CopySample();
    SetDataPath(data_.string());
    ASSERT_EQ(Run({"register"}).exitCode, 0);
  }
};

TEST_F(ShownTimesTest, LocalWithItsOffsetUtcOnRequestAndIsoInJson) {
  ASSERT_EQ(Run({"backup", "--handset", handset_.string()}).exitCode, 0);
  // A fixed zone keeps the result independent of the machine. Berlin is +0100 in winter and +0200
  // in summer, so the pattern takes both.
  const std::vector<std::string> berlin = {"TZ=Europe/Berlin"};
  const std::regex local(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d \+0[12]00)");
  const std::regex utc(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC)");
  for (const std::vector<std::string>& command :
       {std::vector<std::string>{"log"}, {"config", "show"}, {"catalogue", "history", "C:\\Documents\\Contract.txt"},
        {"catalogue", "list"}}) {
    SCOPED_TRACE(::testing::PrintToString(command));
    const ProcessResult shown = Run(command, berlin);
    EXPECT_TRUE(std::regex_search(shown.out, local)) << shown.out;
    std::vector<std::string> inUtc = command;
    inUtc.push_back("--in-utc");
    const ProcessResult asUtc = Run(inUtc, berlin);
    EXPECT_TRUE(std::regex_search(asUtc.out, utc)) << asUtc.out;
    // The zone is still Berlin here, so one time the option missed would show its offset.
    EXPECT_FALSE(std::regex_search(asUtc.out, local)) << asUtc.out;
  }
  const nlohmann::json config = Json({"config", "show"});
  EXPECT_TRUE(std::regex_match(config.value("lastBackup", ""), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d+)?Z)")))
      << config.dump();
  EXPECT_TRUE(config.contains("lastBackupStamp")) << "the engine's own stamp is kept as it stands";
}

TEST_F(ShownTimesTest, TheLogNamesTheStopSignalAndEachProblemsReason) {
  ASSERT_EQ(Run({"backup", "--handset", handset_.string()},
                {"DABACKUP_HANDSET_FAULTS=refuse=-21:C:\\Documents\\Contract.txt"})
                .exitCode,
            23);
  std::ofstream(handset_ / "C" / "Big.bin", std::ios::binary) << std::string(4 << 20, 'x');
  const StartedDabackup started = StartDabackup(home_, {"backup", "--verbose", "--handset", handset_.string()},
                                                "/dev/null", {"DABACKUP_HANDSET_FAULTS=delay-ms=200"});
  ASSERT_NE(started.pid, 0);
  // The signal must land while a file is being copied. The wait ends after 600 rounds of 50 ms,
  // about 30 seconds.
  for (int wait = 0; wait < 600 && ReadFileBytes(started.errFile).find("copying ") == std::string::npos; ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ::kill(started.pid, SIGINT);
  // 130 is 128 plus SIGINT's number 2. WaitDabackup gives -1 for a process the signal killed, so
  // 130 means the program ended by itself.
  EXPECT_EQ(WaitDabackup(started).exitCode, 130);
  const ProcessResult log = Run({"log"});
  EXPECT_NE(log.out.find("C:\\Documents\\Contract.txt: not backed up, access denied (5)"), std::string::npos) << log.out;
  EXPECT_NE(log.out.find("stopped by SIGINT"), std::string::npos) << log.out;
  EXPECT_EQ(log.out.find("(kind "), std::string::npos) << log.out;
  EXPECT_EQ(Json({"log"})["runs"].back().value("signal", ""), "SIGINT");
}

}  // namespace
}  // namespace dab::test
