// One JSON schema for every command's --json output, as the README documents it: keys in
// camelCase, every time as ISO 8601 UTC under a name ending in Utc (or null where there is no
// time, never 1601-01-01), errors as {"error", "exitCode"}; each output one JSON document.

#include <regex>

#include "app/app_fixture.h"

namespace dab::test {
namespace {

class JsonSchemaTest : public AppTest {
 protected:
  void SetUp() override {
    CopySample();
    SetDataPath(data_.string());
    ASSERT_EQ(Run({"register"}).exitCode, 0);
  }

  // Every object and key below `value`, checked against the conventions; `where` names it.
  void Check(const nlohmann::json& value, const std::string& where) {
    static const std::regex camelCase("^[a-z][a-zA-Z0-9]*$");
    static const std::regex iso(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.\d{1,3})?Z$)");
    if (value.is_array()) {
      for (std::size_t i = 0; i < value.size(); ++i) Check(value[i], where + "[" + std::to_string(i) + "]");
      return;
    }
    if (!value.is_object()) return;
    for (const auto& [key, item] : value.items()) {
      const std::string at = where + "." + key;
      EXPECT_TRUE(std::regex_match(key, camelCase)) << at;
      if (key.size() > 3 && key.ends_with("Utc")) {
        EXPECT_TRUE(item.is_null() || (item.is_string() && std::regex_match(item.get<std::string>(), iso))) << at << " = " << item;
        EXPECT_FALSE(item.is_string() && (item.get<std::string>().starts_with("1601-") ||
                                          item.get<std::string>().starts_with("1899-12-30")))
            << at << ": no time is null";
      }
      Check(item, at);
    }
  }
  void CheckCommand(std::vector<std::string> args, int exitCode = 0) {
    args.push_back("--json");
    const ProcessResult result = Run(args);
    SCOPED_TRACE(::testing::PrintToString(args));
    EXPECT_EQ(result.exitCode, exitCode) << result.err;
    // One document per line (a command prints one).
    const nlohmann::json document = nlohmann::json::parse(result.out, nullptr, false);
    ASSERT_FALSE(document.is_discarded()) << result.out;
    Check(document, "$");
    if (exitCode != 0) {
      EXPECT_TRUE(document.contains("error")) << result.out;
      EXPECT_EQ(document.value("exitCode", -1), exitCode) << result.out;
    }
  }
};

TEST_F(JsonSchemaTest, EveryCommandsJsonKeepsTheConventions) {
  const std::string handset = handset_.string();
  CheckCommand({"config", "show"});
  CheckCommand({"drives", "--handset", handset});
  CheckCommand({"scan", "--handset", handset});
  CheckCommand({"backup", "--handset", handset});
  std::filesystem::remove(handset_ / "C" / "Documents" / "Zero.txt");
  CheckCommand({"backup", "--handset", handset});
  CheckCommand({"catalogue", "list"});
  CheckCommand({"catalogue", "history", "C:\\Documents\\Zero.txt"});
  CheckCommand({"log"});
  CheckCommand({"diff", "--runs", "2"});
  CheckCommand({"verify"});
  CheckCommand({"prune", "--dry-run"});
  CheckCommand({"exclusions", "show"});
  CheckCommand({"restore", "C:\\Documents", "--to", (scratch_.Path() / "out").string(), "--dry-run"});
  CheckCommand({"restore", "C:\\Documents", "--as-of", "2001-01-01", "--to", (scratch_.Path() / "out").string()}, 1);
  CheckCommand({"scan", "--frobnicate"}, 2);
  CheckCommand({"scan", "--handset", (scratch_.Path() / "missing").string()}, 5);
}

}  // namespace
}  // namespace dab::test
