// The simulator checked by plptools' own client, plpftp: it lists the drives, a folder and a
// file's attributes, and fetches files, through the simulator as it would through ncpd. Skipped
// where plptools is not installed.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "handset/ncp/simulated_handset.h"

namespace dab::handset::ncp {
namespace {

// Runs the plpftp program against the simulator, so that the simulator's side of the protocol is
// judged by a client written independently of this code. RunPlpftp starts one process per command
// and returns its exit code and text. The tests then look for fragments of that text or compare
// files on the host, both those fetched and those changed in the handset's folder. The fixture
// gives each test its own simulated handset and skips the test where the program is absent.
constexpr char kPlpftp[] = "/usr/bin/plpftp";

struct PlpftpRun {
  // Stays -1 when the pipe could not be opened, and is -1 too when the shell was ended by a
  // signal.
  int exit = -1;
  std::string output;
};

// plpftp with one command, in `folder`, stopped after 30 seconds should it hang.
PlpftpRun RunPlpftp(std::uint16_t port, const std::string& command, const std::filesystem::path& folder) {
  // The cd makes relative local names land in the given folder, and && keeps plpftp from running
  // if it fails. popen reads only standard output, so errors are merged into it; the empty input
  // gives end-of-file to a prompt. On a timeout the exit code is 124.
  const std::string line = "cd '" + folder.string() + "' && timeout 30 " + kPlpftp + " -p 127.0.0.1:" +
                           std::to_string(port) + " " + command + " 2>&1 </dev/null";
  PlpftpRun run;
  FILE* pipe = ::popen(line.c_str(), "r");
  if (!pipe) return run;
  std::array<char, 4096> buffer{};
  while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) run.output.append(buffer.data(), n);
  // pclose waits for the shell and returns a wait status, not an exit code: on Linux an exit code
  // of 1 arrives as 256, which WEXITSTATUS turns back into 1.
  const int status = ::pclose(pipe);
  run.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// A missing file reads as an empty string, so a comparison of two files also needs a sign that the
// transfer took place.
std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

class Plpftp : public ::testing::Test {
 protected:
  // A skip in SetUp keeps the test body from running. The simulated handset is a member and so has
  // been built by then.
  void SetUp() override {
    if (!std::filesystem::exists(kPlpftp)) GTEST_SKIP() << "plptools is not installed (apt-get install plptools)";
  }
  test::SimulatedHandset handset_;
};

TEST_F(Plpftp, DevsListsTheDrivesWithTheirVolumeNames) {
  const PlpftpRun run = RunPlpftp(handset_.simulator().Port(), "devs", handset_.builder().Scratch());
  EXPECT_EQ(run.exit, 0) << run.output;
  EXPECT_NE(run.output.find("Drive Type Volname"), std::string::npos) << run.output;
  // The spacing is plpftp's own column layout and must match exactly.
  EXPECT_NE(run.output.find("D     0006 MemoryCard"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("C     0005"), std::string::npos) << run.output;
}

TEST_F(Plpftp, DirListsNamesAttributesAndSizes) {
  const PlpftpRun run = RunPlpftp(handset_.simulator().Port(), "dir C:/Documents/", handset_.builder().Scratch());
  EXPECT_EQ(run.exit, 0) << run.output;
  // The name is looked for as the handset's single byte E9, not as UTF-8, since the output is
  // captured as raw bytes.
  for (const char* expected : {"Contract.txt", "Secret.txt", "Letter", "Deep", "Caf\xE9.txt"})
    EXPECT_NE(run.output.find(expected), std::string::npos) << expected << "\n" << run.output;
  // Attributes as plpftp spells them (d r w h s a ...), then the size, then the name.
  for (const char* expected : {"-r---a----          6 ", "-rwh------          4 ", "drw-------          0 ",
                               "-rw----n--         32 "})
    EXPECT_NE(run.output.find(expected), std::string::npos) << expected << "\n" << run.output;
}

TEST_F(Plpftp, GattrShowsTheAttributes) {
  // The path names no drive; plpftp takes it on C:, as the fetch and upload tests confirm by
  // looking in the handset's C folder.
  const PlpftpRun run = RunPlpftp(handset_.simulator().Port(), "gattr Documents/Contract.txt", handset_.builder().Scratch());
  EXPECT_EQ(run.exit, 0) << run.output;
  // A read-only file shows r without w; the a is the archive attribute.
  EXPECT_NE(run.output.find("(-r---a----)"), std::string::npos) << run.output;
}

TEST_F(Plpftp, GetFetchesTheFilesBytes) {
  const std::filesystem::path scratch = handset_.builder().Scratch();
  PlpftpRun run = RunPlpftp(handset_.simulator().Port(), "get Documents/Deep/Inner/Big.bin big.bin", scratch);
  EXPECT_EQ(run.exit, 0) << run.output;
  EXPECT_NE(run.output.find("Transfer complete"), std::string::npos) << run.output;
  EXPECT_EQ(Slurp(scratch / "big.bin"), Slurp(handset_.builder().root() / "C/Documents/Deep/Inner/Big.bin"));
  // Only the text is checked for the missing file, not the exit code.
  run = RunPlpftp(handset_.simulator().Port(), "get Documents/none.txt none.txt", scratch);
  EXPECT_NE(run.output.find("Error"), std::string::npos) << run.output;
}

TEST_F(Plpftp, PutRenDelMkdirAndRmdirChangeTheHandsetAsTheRestoreRequestsDo) {
  const std::filesystem::path scratch = handset_.builder().Scratch();
  const std::filesystem::path root = handset_.builder().root();
  // The temporary stream is closed at the end of this statement, so the content is on disk before
  // plpftp reads it.
  std::ofstream(scratch / "upload.txt", std::ios::binary) << "put through the link\n";
  const std::uint16_t port = handset_.simulator().Port();
  PlpftpRun run = RunPlpftp(port, "mkdir New/Inner", scratch);
  EXPECT_TRUE(std::filesystem::is_directory(root / "C" / "New" / "Inner")) << run.output;
  run = RunPlpftp(port, "put upload.txt New/Inner/upload.txt", scratch);
  EXPECT_NE(run.output.find("Transfer complete"), std::string::npos) << run.output;
  EXPECT_EQ(Slurp(root / "C" / "New" / "Inner" / "upload.txt"), "put through the link\n");
  run = RunPlpftp(port, "ren New/Inner/upload.txt New/Inner/renamed.txt", scratch);
  EXPECT_TRUE(std::filesystem::exists(root / "C" / "New" / "Inner" / "renamed.txt")) << run.output;
  EXPECT_FALSE(std::filesystem::exists(root / "C" / "New" / "Inner" / "upload.txt"));
  // The order matters: rmdir is first tried while renamed.txt is still inside and must fail, then
  // the file is deleted, and the same command must succeed.
  run = RunPlpftp(port, "rmdir New/Inner", scratch);
  EXPECT_NE(run.output.find("Error"), std::string::npos) << "a folder with a file stays\n" << run.output;
  run = RunPlpftp(port, "del New/Inner/renamed.txt", scratch);
  EXPECT_FALSE(std::filesystem::exists(root / "C" / "New" / "Inner" / "renamed.txt")) << run.output;
  run = RunPlpftp(port, "rmdir New/Inner", scratch);
  EXPECT_FALSE(std::filesystem::exists(root / "C" / "New" / "Inner")) << run.output;
}

}  // namespace
}  // namespace dab::handset::ncp
