/*
 * Runs the JSON trace server and the trace client in one process and reads back the file they
 * leave. StartJsonTraceServer opens the file and registers the server with a highest level,
 * CreateTraceClient connects to it, and what the client sends within that level becomes one JSON
 * object per line. The server has to be started before the client is created, and the client is
 * released before the file is read.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "trace/json_trace_server.h"
#include "trace/trace_client.h"
#include "platform/com/process_ids.h"
#include "test_support/temp_home.h"

namespace dab {
namespace {

std::vector<nlohmann::json> ReadJsonLines(const std::filesystem::path& file) {
  std::vector<nlohmann::json> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));  // throws if invalid
  return lines;
}

class JsonTraceServerTest : public ::testing::Test {
 protected:
  // Runs before home_ is destroyed and also when an ASSERT leaves a test early, so no client is
  // carried over into the next test.
  ~JsonTraceServerTest() override { ReleaseTraceClient(); }

  test::TempHome home_;
  std::filesystem::path file_ = home_.path() / "trace.jsonl";
};

TEST_F(JsonTraceServerTest, WritesOneJsonLinePerEventAndRegistration) {
  TraceServerRegistration registration;
  std::string error;
  ASSERT_EQ(StartJsonTraceServer(file_, 3, &registration, &error), S_OK) << error;
  ASSERT_EQ(CreateTraceClient(), 0);
  EXPECT_EQ(CurrentTraceClient()->RegisterModule(u"DAARCHIVEMANAGERRESOURCES.DLL", 6000, 1), S_OK);
  Trace(2, 6018, u"CD");
  Trace(4, 6030, u"dropped: above the level");
  // The text needs escaping for the backslash, quotes and newline, and its last character is a
  // surrogate pair in UTF-16. The null text2 comes back as an empty string.
  CurrentTraceClient()->Send({.level = 3, .code = 6044, .text1 = u"C:\\Documents\\\"quoted\"\n\u00e9\U0001F600",
                              .text2 = nullptr, .number1 = -5, .number2 = 9, .text3 = u"three"});
  ReleaseTraceClient();
  registration.Revoke();

  const std::vector<nlohmann::json> lines = ReadJsonLines(file_);
  // One registration and the events of levels 2 and 3; level 4 exceeds the 3 given at the start.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0]["module"], "DAARCHIVEMANAGERRESOURCES.DLL");
  EXPECT_EQ(lines[0]["baseCode"], 6000);
  EXPECT_EQ(lines[0]["flag"], 1);
  EXPECT_EQ(lines[0]["threadId"], static_cast<LONG>(GetCurrentThreadId()));
  EXPECT_EQ(lines[1]["level"], 2);
  EXPECT_EQ(lines[1]["code"], 6018);
  EXPECT_EQ(lines[1]["text1"], "CD");
  EXPECT_EQ(lines[1]["text2"], "");
  const nlohmann::json& event = lines[2];
  EXPECT_EQ(event["text1"], "C:\\Documents\\\"quoted\"\n\u00e9\U0001F600");
  EXPECT_EQ(event["text2"], "");
  EXPECT_EQ(event["number1"], -5);
  EXPECT_EQ(event["number2"], 9);
  EXPECT_EQ(event["text3"], "three");
  for (const nlohmann::json& line : lines) {
    const std::string time = line["time"];
    EXPECT_EQ(time.size(), 24u) << time;  // 2024-05-01T12:34:56.789Z
    EXPECT_EQ(time.back(), 'Z');
  }
}

TEST_F(JsonTraceServerTest, AppendsToAnExistingFileAndAnswersThisProcess) {
  std::ofstream(file_) << "{\"earlier\":true}\n";
  TraceServerRegistration registration;
  std::string error;
  ASSERT_EQ(StartJsonTraceServer(file_, 2, &registration, &error), S_OK) << error;
  ASSERT_EQ(CreateTraceClient(), 0);
  Trace(2, 6016);
  ReleaseTraceClient();

  // A second server on the same file, called directly. Opening it must not cut the file, since
  // both lines are read below.
  auto server = ComPtr<ITraceServer>::Adopt(new JsonTraceServer(JsonTraceFile::Open(file_, &error), 2));
  LONG processId = 0;
  EXPECT_EQ(server->GetProcessId(&processId), S_OK);
  EXPECT_EQ(processId, static_cast<LONG>(GetCurrentProcessId()));

  const std::vector<nlohmann::json> lines = ReadJsonLines(file_);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[0]["earlier"]);
  EXPECT_EQ(lines[1]["code"], 6016);
}

TEST_F(JsonTraceServerTest, AFileThatCannotBeOpenedIsReportedAndNothingIsRegistered) {
  TraceServerRegistration registration;
  std::string error;
  // The parent folder does not exist, so the file cannot be created.
  const std::filesystem::path unreachable = home_.path() / "missing-folder" / "trace.jsonl";
  EXPECT_TRUE(FAILED(StartJsonTraceServer(unreachable, 4, &registration, &error)));
  EXPECT_FALSE(registration);
  EXPECT_NE(error.find(unreachable.string()), std::string::npos) << error;
}

}  // namespace
}  // namespace dab
