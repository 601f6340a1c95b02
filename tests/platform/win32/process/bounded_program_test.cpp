// The bounded child on Windows: a program in a job object, within limits of time, memory and
// output, brings back what it wrote and how it ended.

#include "platform/process/bounded_program.h"

#include <gtest/gtest.h>

namespace dab::process {
namespace {

using namespace std::chrono_literals;

// The u prefix of the empty literal carries over to the narrow literal the macro gives, so the
// joined path is a char16_t string.
const std::u16string kChild = u"" DAB_BOUNDED_CHILD;

Outcome RunChild(const Limits& limits, std::vector<std::u16string> arguments) {
  return RunBoundedProgram(limits, kChild, arguments);
}

TEST(BoundedProgramTest, FinishedChildGivesItsOutputAndStatus) {
  // Blanks, quotes and a backslash at the end are the characters that command-line splitting
  // treats specially; they must reach the child as they were given.
  const Outcome echoed = RunChild({}, {u"echo", u"one", u"two words", u"a \"quoted\" \\\\ text\\"});
  ASSERT_TRUE(echoed.Finished()) << echoed.Describe({});
  EXPECT_EQ(echoed.exitCode, 0);
  // The child's standard output is in text mode, so its "\n" arrives as "\r\n"; the parent keeps
  // the bytes as they came.
  EXPECT_EQ(echoed.output, "one\r\ntwo words\r\na \"quoted\" \\\\ text\\\r\n");
  // The child sees five arguments with its own name and "echo", and reports 5 - 2 = 3.
  EXPECT_EQ(echoed.errorHead, "echoed 3\r\n");

  const Outcome exited = RunChild({}, {u"exit", u"7"});
  EXPECT_TRUE(exited.Finished());
  EXPECT_EQ(exited.exitCode, 7);
  EXPECT_EQ(exited.Describe({}), "ended with status 7");
}

// Each limit stops the child, which is reported as stopped by that limit.
TEST(BoundedProgramTest, EachLimitStopsTheChild) {
  struct Case {
    const char16_t* what;
    Limits limits;
    Outcome::Ending ending;
    const char* text;
  };
  // Each case but the first has 30 seconds, so that its own limit comes before the time does. The
  // 1500 ms of the first are described as 2 seconds, rounded up, and 64u << 20 bytes as 64 MiB.
  const Case cases[] = {
      {u"spin", {.time = 1500ms}, Outcome::Ending::kTimedOut, "did not finish within 2 seconds"},
      {u"grow", {.time = 30s, .memoryBytes = 64u << 20}, Outcome::Ending::kOverMemory, "took more than 64 MiB of memory"},
      {u"flood", {.time = 30s, .outputBytes = 1u << 20}, Outcome::Ending::kTooMuchOutput,
       "wrote more than its limit of output"},
      {u"shout", {.time = 30s, .errorBytes = 1u << 20}, Outcome::Ending::kTooMuchOutput,
       "wrote more than its limit of output"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const Outcome outcome = RunChild(c.limits, {c.what});
    EXPECT_EQ(outcome.ending, c.ending) << outcome.Describe(c.limits);
    EXPECT_EQ(outcome.Describe(c.limits), c.text);
  }
}

TEST(BoundedProgramTest, OutputBeyondItsLimitIsNotKept) {
  // The child writes blocks of 4096 bytes: 24 make 98304 and 25 make 102400, so the limit falls
  // inside a block.
  const Outcome outcome = RunChild({.time = 30s, .outputBytes = 100000}, {u"flood"});
  EXPECT_EQ(outcome.ending, Outcome::Ending::kTooMuchOutput);
  EXPECT_LE(outcome.output.size(), 100000u);
}

TEST(BoundedProgramTest, CrashIsReportedWithItsStatus) {
  const Outcome outcome = RunChild({}, {u"crash"});
  EXPECT_EQ(outcome.ending, Outcome::Ending::kKilled);
  // 0xC0000005 is the status of an access violation, which the child's write through a null
  // pointer raises.
  EXPECT_EQ(static_cast<unsigned>(outcome.exitCode), 0xC0000005u);
  EXPECT_EQ(outcome.Describe({}), "crashed (status 0xC0000005)");
}

TEST(BoundedProgramTest, MissingProgramIsNotStarted) {
  const Outcome outcome = RunBoundedProgram({}, u"C:\\no such folder\\no such program.exe", {});
  EXPECT_EQ(outcome.ending, Outcome::Ending::kNotStarted);
  EXPECT_EQ(outcome.Describe({}), "could not be started");
}

TEST(BoundedProgramTest, CommandLineQuotesWhatTheChildWouldSplit) {
  struct Case {
    std::u16string argument, quoted;
  };
  // An empty argument would vanish without quotes. Backslashes are doubled only before a quote,
  // the closing one included, so "a\\b" stays as it is while the one in "ends in \" becomes two.
  const Case cases[] = {
      {u"plain", u"plain"},
      {u"", u"\"\""},
      {u"two words", u"\"two words\""},
      {u"say \"hi\"", u"\"say \\\"hi\\\"\""},
      {u"ends in \\", u"\"ends in \\\\\""},
      {u"a\\\\b", u"a\\\\b"},
      {u"tab\there", u"\"tab\there\""},
  };
  for (const Case& c : cases) EXPECT_EQ(QuoteCommandLine(u"p.exe", {c.argument}), u"p.exe " + c.quoted);
}

}  // namespace
}  // namespace dab::process
