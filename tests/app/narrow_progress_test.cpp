// The progress line in a pseudo-terminal of 50 columns, as a whole process: it never runs past
// the terminal, loses its fields whole from the right (never a time without its unit), keeps
// the stage and its percent; Ctrl-C's notice stands on a line of its own.

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <regex>

#include "app/app_fixture.h"

namespace dab::test {
namespace {

struct TerminalRun {
  std::string output;  // everything the program wrote to its terminal
  int exitCode = -1;
};

// Runs dabackup on a terminal `columns` wide; `interrupt` types Ctrl-C once the copy shows its
// speed.
TerminalRun RunOnTerminal(const fs::path& home, const std::vector<std::string>& args, unsigned short columns,
                          bool interrupt) {
  struct winsize size {};
  size.ws_col = columns;
  size.ws_row = 24;
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid == 0) {
    setenv("DABACKUP_HOME", home.c_str(), 1);
    setenv("DABACKUP_HANDSET_FAULTS", "delay-ms=150", 1);
    unsetenv("COLUMNS");
    std::vector<char*> argv = {const_cast<char*>(DABACKUP_BINARY)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(DABACKUP_BINARY, argv.data());
    _exit(127);
  }
  TerminalRun run;
  bool interrupted = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    struct pollfd fd {master, POLLIN, 0};
    if (::poll(&fd, 1, 200) <= 0) continue;
    char buffer[4096];
    const ssize_t got = ::read(master, buffer, sizeof buffer);
    if (got <= 0) break;  // the program has ended (EIO on Linux)
    run.output.append(buffer, static_cast<std::size_t>(got));
    if (interrupt && !interrupted && run.output.find("/s") != std::string::npos) {
      const char ctrlC = 0x03;
      interrupted = ::write(master, &ctrlC, 1) == 1;
    }
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(master);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// The pieces of terminal output between carriage returns and line ends.
std::vector<std::string> Segments(const std::string& output) {
  std::vector<std::string> segments;
  std::string current;
  for (char c : output) {
    if (c == '\r' || c == '\n') {
      segments.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  segments.push_back(current);
  return segments;
}

class NarrowProgressTest : public AppTest {
 protected:
  void SetUp() override {
    CopySample();
    std::ofstream(handset_ / "C" / "Big.bin", std::ios::binary) << std::string(3 << 20, 'x');
    SetDataPath(data_.string());
    ASSERT_EQ(Run({"register"}).exitCode, 0);
  }
};

TEST_F(NarrowProgressTest, FieldsGoWholeFromTheRightAndTheStageStays) {
  const TerminalRun run = RunOnTerminal(home_, {"backup", "--handset", handset_.string()}, 50, false);
  ASSERT_EQ(run.exitCode, 0) << run.output;
  // The stage, the amounts, the speed, the time left; then the current file (cut at its start,
  // as "...", when it is long) and its percent, only when everything else fits.
  const std::regex field(R"(^(\s*\d+% copying|[\d.]+ (B|KiB|MiB|GiB) of [\d.]+ (B|KiB|MiB|GiB)|[\d.]+ (B|KiB|MiB|GiB)/s|(\d+s|\d+(:\d\d){1,2}) left|(\.\.\.|C:\\).*|\s*\d+%)$)");
  std::size_t progressLines = 0;
  bool sawRate = false;
  for (std::string segment : Segments(run.output)) {
    while (!segment.empty() && segment.back() == ' ') segment.pop_back();
    if (segment.find("% copying") == std::string::npos) continue;
    ++progressLines;
    EXPECT_LE(segment.size(), 49u) << segment;
    // Every field whole: split at the double spaces between fields.
    std::size_t start = 0;
    while (start < segment.size()) {
      std::size_t end = segment.find("  ", start);
      while (end != std::string::npos && end == start) end = segment.find("  ", ++start);
      const std::string piece = segment.substr(start, end == std::string::npos ? std::string::npos : end - start);
      if (!piece.empty() && piece.find_first_not_of(' ') != std::string::npos) {
        EXPECT_TRUE(std::regex_match(piece, field)) << "'" << piece << "' in '" << segment << "'";
        sawRate = sawRate || piece.ends_with("/s");
      }
      if (end == std::string::npos) break;
      start = end + 2;
    }
  }
  EXPECT_GT(progressLines, 0u) << run.output;
  EXPECT_TRUE(sawRate) << "the speed fits in 50 columns: " << run.output;
}

TEST_F(NarrowProgressTest, CtrlCsNoticeStandsOnALineOfItsOwn) {
  const TerminalRun run = RunOnTerminal(home_, {"backup", "--handset", handset_.string()}, 50, true);
  EXPECT_EQ(run.exitCode, 130) << run.output;
  const std::size_t notice = run.output.find("dabackup: SIGINT: stopping after the current step");
  ASSERT_NE(notice, std::string::npos) << run.output;
  // What comes before it on its line is only the blanks that cleared the progress line.
  const std::size_t lineStart = run.output.find_last_of("\r\n", notice - 1);
  ASSERT_NE(lineStart, std::string::npos);
  EXPECT_EQ(run.output.substr(lineStart + 1, notice - lineStart - 1).find_first_not_of(' '), std::string::npos)
      << run.output;
  // The stopped run counts the bytes of the files it completed, not of the part it discarded.
  const std::string log = ReadFileBytes(data_ / "backup" / "EPOCUser.log");
  const nlohmann::json last = nlohmann::json::parse(log.substr(log.rfind('\n', log.size() - 2) + 1), nullptr, false);
  ASSERT_FALSE(last.is_discarded()) << log;
  std::int64_t bytes = 0;
  for (const auto& path : last["copied"]) {
    std::string host = path.get<std::string>().substr(3);
    std::replace(host.begin(), host.end(), '\\', '/');
    bytes += static_cast<std::int64_t>(fs::file_size(handset_ / std::string(1, path.get<std::string>()[0]) / host));
  }
  EXPECT_EQ(last["bytesCopied"], bytes) << log;
  EXPECT_EQ(last["filesCopied"], last["copied"].size());
  EXPECT_EQ(std::find(last["copied"].begin(), last["copied"].end(), "C:\\Big.bin"), last["copied"].end())
      << "the file being copied when the run stopped was not backed up";
}

}  // namespace
}  // namespace dab::test
