// The run log: each run is one line read back as written, the log keeps the last runs only, and
// a damaged line does not hide the others.

#include <functional>
#include <string_view>
#include <vector>

#include "tools/run_log.h"
#include "tools_fixture.h"

namespace dab::tools::test {
namespace {

using RunLogTest = ToolsTest;

// Makes a run that can be told by its number: it starts n seconds after a fixed time, lasts 3
// seconds and has n files copied. Odd runs end with 0, even ones with 4313. The quotes and
// backslashes in the problem paths must survive being written and read back.
RunRecord SampleRun(int n) {
  RunRecord run;
  run.start = time::FromTicks(133'000'000'000'000'000ull + n * 10'000'000ull);
  run.end = time::FromTicks(time::ToTicks(run.start) + 30'000'000ull);
  run.result = n % 2 ? 0 : 4313;
  run.drives = "CD";
  run.filesCopied = n;
  run.bytesCopied = 1000LL * n;
  run.problemCount = 2;
  run.problems = {{4, 2, "C:\\a \"quoted\".txt"}, {5, 32, "C:\\b\\c.txt"}};
  return run;
}

TEST_F(RunLogTest, RunsComeBackAsWrittenOldestFirstAndTheLogKeepsTheLastOnes) {
  const std::u16string log = set_.RunLogFile();
  ASSERT_EQ(AppendRun(log, SampleRun(1)), ERROR_SUCCESS);
  ASSERT_EQ(AppendRun(log, SampleRun(2)), ERROR_SUCCESS);
  std::vector<RunRecord> runs = ReadRuns(log);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(time::ToTicks(runs[1].start), time::ToTicks(SampleRun(2).start));
  EXPECT_EQ(time::ToTicks(runs[1].end), time::ToTicks(SampleRun(2).end));
  EXPECT_EQ(runs[1].result, 4313);
  EXPECT_EQ(runs[0].filesCopied, 1);
  EXPECT_EQ(runs[1].bytesCopied, 2000);
  ASSERT_EQ(runs[1].problems.size(), 2u);
  EXPECT_EQ(runs[1].problems[0].path, "C:\\a \"quoted\".txt");
  EXPECT_EQ(runs[1].problems[1].code, 32);
  const std::string text = ReadBytes(data_ / "backup" / "Phone.log");
  // Counting the newlines in the raw file shows that a run does not spread over several lines,
  // which ReadRuns alone would not reveal.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << "one line a run";
  EXPECT_NE(text.find("\"startUtc\":\""), std::string::npos);

  // With runs 1 and 2 above, kRunLogLength + 20 runs are written in all. The oldest 20 drop out,
  // so the first one left is run 21.
  for (int n = 3; n <= static_cast<int>(kRunLogLength) + 20; ++n) ASSERT_EQ(AppendRun(log, SampleRun(n)), ERROR_SUCCESS);
  runs = ReadRuns(log);
  ASSERT_EQ(runs.size(), kRunLogLength);
  EXPECT_EQ(runs.front().filesCopied, 21);
  EXPECT_EQ(runs.back().filesCopied, static_cast<std::int64_t>(kRunLogLength) + 20);
}

TEST_F(RunLogTest, ADamagedLineIsPassedOverAndCounted) {
  const std::u16string log = set_.RunLogFile();
  ASSERT_EQ(AppendRun(log, SampleRun(1)), ERROR_SUCCESS);
  // The line breaks off inside a string but ends with a newline, so the next run starts on a line
  // of its own.
  std::ofstream(data_ / "backup" / "Phone.log", std::ios::app) << "{\"start\": \"cut sho\n";
  ASSERT_EQ(AppendRun(log, SampleRun(3)), ERROR_SUCCESS);
  std::size_t unreadable = 0;
  const auto runs = ReadRuns(log, &unreadable);
  EXPECT_EQ(runs.size(), 2u);
  // The damaged line is still there, and counted, after another run was appended behind it.
  EXPECT_EQ(unreadable, 1u);
  // A log that does not exist reads as one without runs.
  EXPECT_TRUE(ReadRuns(set_.LevelFolder(0) + u"\\nothing.log").empty());
}

TEST_F(RunLogTest, CopiedPathsComeAsTheyAreGivenAndALongLineOutlivesTheNextRuns) {
  const std::u16string log = set_.RunLogFile();
  // Far more than one block of the log's reading: the line is copied over whole by each run.
  std::vector<std::string> paths;
  // The paths come to about 119,000 bytes before any escaping. Each has quotes, backslashes and a
  // two-byte UTF-8 letter, so a character damaged at a block's edge would show in the comparison.
  for (int i = 0; i < 5000; ++i) paths.push_back("C:\\Docs\\f" + std::to_string(i) + " \"q\" \xc3\xa9.txt");
  RunRecord first = SampleRun(1);
  first.listsPaths = true;
  // The paths are handed over one by one through `put`; first.copied is not filled, so the paths
  // read back can have come by this way alone.
  ASSERT_EQ(AppendRun(log, first, [&](const std::function<void(std::string_view)>& put) {
              for (const std::string& path : paths) put(path);
            }),
            ERROR_SUCCESS);
  RunRecord none = SampleRun(2);
  // A callback that puts nothing still marks the run as one that lists its paths. A run that
  // copied nothing thus stays distinct from one whose paths were not recorded.
  ASSERT_EQ(AppendRun(log, none, [](const std::function<void(std::string_view)>&) {}), ERROR_SUCCESS);
  ASSERT_EQ(AppendRun(log, SampleRun(3)), ERROR_SUCCESS);
  const std::vector<RunRecord> runs = ReadRuns(log);
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].copied, paths);
  EXPECT_TRUE(runs[0].listsPaths);
  EXPECT_EQ(runs[0].problems.size(), 2u) << "the keys after the paths are whole";
  EXPECT_TRUE(runs[1].copied.empty());
  EXPECT_TRUE(runs[1].listsPaths);
  EXPECT_EQ(runs[2].filesCopied, 3);
}

}  // namespace
}  // namespace dab::tools::test
