// `dabackup scan --list` (and --verbose): every file and empty folder the scan found work for, with
// what a backup would do and its size, before the counts; a dry run that changes nothing.

#include <fstream>

#include "app/app_fixture.h"

namespace dab::test {
namespace {

class ScanListTest : public AppTest {
 protected:
  void SetUp() override {
    CopySample();
    SetDataPath(data_.string());
    ASSERT_EQ(Run({"register"}).exitCode, 0);
  }
  std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
};

TEST_F(ScanListTest, ListsEachFileWithItsActionAndSizeAndChangesNothing) {
  ASSERT_EQ(Run({"backup", "--handset", handset_.string()}).exitCode, 0);
  { std::ofstream(handset_ / "C" / "Documents" / "Contract.txt", std::ios::app) << "12345678"; }
  fs::remove(handset_ / "C" / "Documents" / "Zero.txt");
  fs::create_directory(handset_ / "C" / "NewEmpty");
  const std::set<std::string> before = ScratchTree();

  const ProcessResult list = Run({"scan", "--list", "--handset", handset_.string()});
  ASSERT_EQ(list.exitCode, 0) << list.err;
  const std::vector<std::string> lines = Lines(list.out);
  const std::vector<std::string> expected = {
      "copy          52 bytes  C:\\Documents\\Contract.txt",
      "archive       44 bytes  C:\\Documents\\Contract.txt",
      "archive        0 bytes  C:\\Documents\\Zero.txt",
      "remove         0 bytes  C:\\Documents\\Zero.txt",
      "create          folder  C:\\NewEmpty\\",
  };
  for (const std::string& line : expected)
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line << "\n" << list.out;
  // The listing comes before the counts, which stay as they were.
  const auto counts = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("drives:"); });
  ASSERT_NE(counts, lines.end());
  EXPECT_EQ(std::count_if(lines.begin(), counts, [](const std::string& l) { return l.starts_with("copy "); }), 1);
  EXPECT_NE(list.out.find("to copy:                   1 file, 52 bytes"), std::string::npos) << list.out;

  EXPECT_EQ(Run({"scan", "--verbose", "--handset", handset_.string()}).out, list.out);
  EXPECT_EQ(Run({"scan", "--list", "--quiet", "--handset", handset_.string()}).out, "");
  EXPECT_EQ(ScratchTree(), before) << "a scan changes nothing";
}

}  // namespace
}  // namespace dab::test
