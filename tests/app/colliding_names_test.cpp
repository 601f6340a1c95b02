// dabackup with two handset files whose names become one name on this computer (a TAB becomes
// a space): the backup refuses the TAB name and says why, and restore gives each name its own
// bytes, on the handset and in a folder.

#include <fstream>
#include <iterator>

#include "app/app_fixture.h"

namespace dab::test {
namespace {

std::string Bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void Write(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

class CollidingNamesTest : public AppTest {
 protected:
  void SetUp() override {
    Write(handset_ / "C/Notes/a\tb.txt", "tabbed");
    Write(handset_ / "C/Notes/a b.txt", "spaced");
    SetDataPath(data_.string());
  }
};

TEST_F(CollidingNamesTest, TheTabNameIsRefusedAndEachNameRestoresItsOwnBytes) {
  const ProcessResult backup = Run({"backup", "--handset", handset_.string(), "--no-progress"});
  EXPECT_EQ(backup.exitCode, 23) << backup.out << backup.err;
  EXPECT_NE(backup.err.find("C:\\Notes\\a?b.txt: not backed up, another handset name"), std::string::npos) << backup.err;
  EXPECT_EQ(Bytes(data_ / "backup/Internal/Notes/a b.txt"), "spaced");
  const ProcessResult verify = Run({"verify"});
  EXPECT_EQ(verify.exitCode, 0) << verify.err;

  // Onto a handset that holds both names: the spaced name gets the spaced file's bytes, and the
  // TAB name, which has no copy, is left as it is.
  const fs::path other = scratch_.Path() / "other";
  Write(other / "C/Notes/a\tb.txt", "other tab");
  Write(other / "C/Notes/a b.txt", "other space");
  const ProcessResult restored =
      Run({"restore", "C:\\Notes\\a b.txt", "--to-handset", "--handset", other.string(), "--overwrite"});
  EXPECT_EQ(restored.exitCode, 0) << restored.out << restored.err;
  EXPECT_EQ(Bytes(other / "C/Notes/a b.txt"), "spaced");
  EXPECT_EQ(Bytes(other / "C/Notes/a\tb.txt"), "other tab");

  const fs::path folder = scratch_.Path() / "folder";
  ASSERT_EQ(Run({"restore", "C:\\Notes", "--to", folder.string()}).exitCode, 0);
  EXPECT_EQ(Bytes(folder / "C/Notes/a b.txt"), "spaced");
}

}  // namespace
}  // namespace dab::test
