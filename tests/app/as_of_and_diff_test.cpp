// The backup as it stood at a moment, as a whole process: restore --as-of takes, per file, the copy
// current then (the run log says when each run ended), and diff lists what was added, changed and
// removed since an earlier state. Handset files get times from before the runs (a copy counts from
// the end of the run that fetched it, not from its file's time).

#include <chrono>
#include <ctime>
#include <fstream>
#include <thread>

#include "app/app_fixture.h"

namespace dab::test {
namespace {

using Args = std::vector<std::string>;

class AsOfTest : public AppTest {
 protected:
  void SetUp() override {
    CopySample();
    SetDataPath(data_.string());
    ASSERT_EQ(Run({"register"}).exitCode, 0);
  }
  // Writes a handset file with a time long before now (every version the same day, a year ago).
  void Write(const std::string& path, const std::string& text) {
    const fs::path file = handset_ / path;
    std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
    fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(24 * 365));
  }
  void Backup() { ASSERT_EQ(Run({"backup", "--handset", handset_.string()}).exitCode, 0); }
  // Now, as --as-of takes it in UTC, after a pause that keeps the runs' ends apart.
  std::string Moment() {
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    const std::time_t now = std::time(nullptr);
    std::tm fields{};
    gmtime_r(&now, &fields);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &fields);
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    return text;
  }
  std::string Restored(const fs::path& folder, const std::string& path) {
    std::ifstream in(folder / path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
};

TEST_F(AsOfTest, RestoreTakesTheCopyCurrentThenAndDiffListsTheChanges) {
  Write("C/Documents/Contract.txt", "first");
  Backup();
  const std::string afterFirst = Moment();
  Write("C/Documents/Contract.txt", "second");
  Write("C/Documents/New.txt", "new");
  fs::remove(handset_ / "C" / "Documents" / "Zero.txt");
  Backup();
  const std::string afterSecond = Moment();
  Write("C/Documents/Contract.txt", "third");
  Backup();

  const fs::path first = scratch_.Path() / "first";
  ProcessResult restore = Run({"restore", "C:\\Documents", "--as-of", afterFirst, "--to", first.string()});
  ASSERT_EQ(restore.exitCode, 0) << restore.err;
  EXPECT_EQ(Restored(first, "C/Documents/Contract.txt"), "first");
  EXPECT_TRUE(fs::exists(first / "C" / "Documents" / "Zero.txt")) << "it was still on the handset then";
  EXPECT_FALSE(fs::exists(first / "C" / "Documents" / "New.txt")) << "it came later";
  EXPECT_NE(restore.out.find("from the backup as of " + afterFirst), std::string::npos) << restore.out;

  const fs::path second = scratch_.Path() / "second";
  restore = Run({"restore", "C:\\Documents", "--as-of", afterSecond, "--to", second.string()});
  ASSERT_EQ(restore.exitCode, 0) << restore.err;
  EXPECT_EQ(Restored(second, "C/Documents/Contract.txt"), "second");
  EXPECT_EQ(Restored(second, "C/Documents/New.txt"), "new");
  EXPECT_FALSE(fs::exists(second / "C" / "Documents" / "Zero.txt")) << "the second backup removed it" << ReadFileBytes(data_ / "backup" / "EPOCUser.log");

  // diff: from the state after the first backup to now, and what the last backup changed.
  const nlohmann::json since = Json({"diff", "--as-of", afterFirst});
  auto paths = [](const nlohmann::json& list) {
    std::vector<std::string> out;
    for (const auto& entry : list) out.push_back(entry.at("path").get<std::string>());
    return out;
  };
  EXPECT_EQ(paths(since["added"]), (std::vector<std::string>{"C:\\Documents\\New.txt"}));
  EXPECT_EQ(paths(since["changed"]), (std::vector<std::string>{"C:\\Documents\\Contract.txt"}));
  EXPECT_EQ(paths(since["removed"]), (std::vector<std::string>{"C:\\Documents\\Zero.txt"}));
  EXPECT_EQ(since["changed"][0]["from"]["size"], 5);
  EXPECT_EQ(since["changed"][0]["to"]["size"], 5);  // "third"

  const ProcessResult last = Run({"diff"});
  ASSERT_EQ(last.exitCode, 0) << last.err;
  EXPECT_EQ(last.out.substr(0, last.out.find('\n')).rfind("M C:\\Documents\\Contract.txt  (6 bytes", 0), 0u) << last.out;
  EXPECT_NE(last.out.find("0 added, 1 changed, 0 removed"), std::string::npos) << last.out;
  const nlohmann::json all = Json({"diff", "--runs", "3"});
  EXPECT_TRUE(all["removed"].empty());
  EXPECT_TRUE(all["changed"].empty());
  EXPECT_GT(all["added"].size(), 5u);
}

TEST_F(AsOfTest, MomentsThatAreNoneOrComeBeforeEveryBackupAreSaidSo) {
  Backup();
  for (const char* bad : {"yesterday", "2026-13-01", "2026-12-30 25:00", "30.12.2026"}) {
    const ProcessResult restore = Run({"restore", "*.txt", "--as-of", bad, "--to", (scratch_.Path() / "x").string()});
    EXPECT_EQ(restore.exitCode, 2) << bad;
    EXPECT_NE(restore.err.find("is no date"), std::string::npos) << restore.err;
    EXPECT_EQ(Run({"diff", "--as-of", bad}).exitCode, 2) << bad;
  }
  const ProcessResult early = Run({"restore", "*.txt", "--as-of", "2001-01-01", "--to", (scratch_.Path() / "x").string()});
  EXPECT_EQ(early.exitCode, 1);
  EXPECT_NE(early.err.find("no backup had ended by 2001-01-01"), std::string::npos) << early.err;
  EXPECT_EQ(Run({"restore", "*.txt", "--as-of", "2001-01-01", "--level", "1", "--to", "x"}).exitCode, 2);
}

}  // namespace
}  // namespace dab::test
