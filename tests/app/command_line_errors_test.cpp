// Every command-line error in one form, as a whole process: what was wrong in this program's
// words (and the choices, for a choice), the command's --help to run, status 2, and with --json
// the error as JSON as well; "dabackup help COMMAND" is that command's help.

#include "app/app_fixture.h"

namespace dab::test {
namespace {

class CommandLineErrorsTest : public AppTest {
 protected:
  void SetUp() override {
    CopySample();
    SetDataPath(data_.string());
    ASSERT_EQ(Run({"register"}).exitCode, 0);
  }
};

TEST_F(CommandLineErrorsTest, SayWhatWasWrongTheChoicesAndTheHelpToRead) {
  struct Case {
    std::vector<std::string> args;
    std::string said;
    std::string help;
  };
  const std::vector<Case> cases = {
      {{"scan", "--frobnicate"}, "unknown option --frobnicate", "dabackup scan --help"},
      {{"backup", "extra"}, "unexpected argument extra", "dabackup backup --help"},
      {{"drives", "set", "C", "maybe"}, "'maybe' is no choice for CHOICE; the choices are: on, off", "dabackup drives set --help"},
      {{"config", "set", "colour", "x"}, "'colour' is no choice for SETTING; the choices are: device, data-path, archive-levels", "dabackup config set --help"},
      {{"restore", "x", "--level", "abc", "--to", "y"}, "--level: 'abc' is not a number", "dabackup restore --help"},
      {{"--trace-level", "9", "log"}, "--trace-level: 9 is not a number from 0 to 4", "dabackup log --help"},
      {{"drives", "set", "Q", "off", "--handset", handset_.string()}, "the handset has no drive Q; its drives are C, D, Z", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const ProcessResult result = Run(c.args);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.err.rfind("dabackup: " + c.said, 0), 0u) << result.err;
    if (!c.help.empty()) {
      EXPECT_NE(result.err.find("Run '" + c.help + "'"), std::string::npos) << result.err;
    }
    EXPECT_EQ(result.err.find("not in {"), std::string::npos) << "the parser's own words";
    EXPECT_EQ(result.out, "");
  }
  const ProcessResult json = Run({"--json", "scan", "--frobnicate"});
  EXPECT_EQ(json.exitCode, 2);
  const nlohmann::json error = nlohmann::json::parse(json.out, nullptr, false);
  EXPECT_EQ(error.value("error", ""), "unknown option --frobnicate") << json.out;
  EXPECT_EQ(error.value("exitCode", 0), 2) << json.out;
}

TEST_F(CommandLineErrorsTest, HelpIsACommandToo) {
  const ProcessResult help = Run({"help", "scan"});
  EXPECT_EQ(help.exitCode, 0) << help.err;
  EXPECT_EQ(help.out, Run({"scan", "--help"}).out);
  EXPECT_EQ(Run({"help"}).out, Run({"--help"}).out);
}

}  // namespace
}  // namespace dab::test
