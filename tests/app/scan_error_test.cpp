// A scan that cannot start says why in one line and exits as a backup does, without a summary of
// zeros: a data folder that cannot be made (4), one that another run holds (6).

#include <chrono>
#include <fstream>
#include <thread>

#include "app/app_fixture.h"

namespace dab::test {
namespace {

class ScanErrorTest : public AppTest {
 protected:
  void SetUp() override {
    CopySample();
    ASSERT_EQ(Run({"register"}).exitCode, 0);
  }
  std::vector<std::string> Scan() { return {"scan", "--handset", handset_.string()}; }
};

TEST_F(ScanErrorTest, ADataFolderThatCannotBeMadeIsOneLineAndStatusFour) {
  const fs::path blocker = scratch_.Path() / "a-file";
  std::ofstream(blocker) << "x";
  SetDataPath((blocker / "data").string());
  const ProcessResult scan = Run(Scan());
  EXPECT_EQ(scan.exitCode, 4);
  EXPECT_EQ(scan.out, "");
  EXPECT_EQ(scan.err.rfind("dabackup: cannot use the data folder " + (blocker / "data").string() + ": ", 0), 0u)
      << scan.err;
  EXPECT_EQ(std::count(scan.err.begin(), scan.err.end(), '\n'), 1) << scan.err;
  // As a backup says it.
  EXPECT_EQ(Run({"backup", "--handset", handset_.string()}).exitCode, 4);
}

TEST_F(ScanErrorTest, ADataFolderAnotherRunHoldsIsOneLineAndStatusSix) {
  SetDataPath(data_.string());
  const StartedDabackup backup = StartDabackup(home_, {"backup", "--verbose", "--handset", handset_.string()},
                                               "/dev/null", {"DABACKUP_HANDSET_FAULTS=delay-ms=300"});
  ASSERT_NE(backup.pid, 0);
  for (int wait = 0; wait < 600 && ReadFileBytes(backup.errFile).find("copying ") == std::string::npos; ++wait)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const fs::path otherHome = scratch_.Path() / "other-home";
  fs::create_directories(otherHome);
  std::vector<std::string> args = Scan();
  args.insert(args.end(), {"--home", home_.string()});
  const ProcessResult scan = RunDabackup(otherHome, args);
  WaitDabackup(backup);
  EXPECT_EQ(scan.exitCode, 6) << scan.err;
  EXPECT_EQ(scan.out, "");
  EXPECT_NE(scan.err.find("another dabackup run (process " + std::to_string(backup.pid) + ") holds the data folder " +
                          data_.string()),
            std::string::npos)
      << scan.err;
}

}  // namespace
}  // namespace dab::test
