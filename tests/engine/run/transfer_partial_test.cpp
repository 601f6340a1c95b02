// A fetched file reaches its PC path only complete: the partial copy and its replacement of the
// earlier copy.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "engine/run/partial_file.h"
#include "platform/base/text.h"
#include "engine/archive/same_file.h"
#include "platform/files/pc_files.h"
#include "test_support/temp_home.h"

namespace dab::engine {
namespace {

namespace fs = std::filesystem;

// A view without a copy: the text must outlive the span. The tests pass string literals, which do.
std::span<const std::uint8_t> Bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

class PartialFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(home_.root() / "d" / "Backup");
    ASSERT_EQ(files::SetDriveMapping(u'D', home_.root() / "d"), 0u);
  }
  fs::path Host(const std::string& relative) const { return home_.root() / "d" / relative; }
  // A missing file reads as an empty string, so only a comparison with non-empty content shows
  // that the file is there.
  std::string Read(const std::string& relative) const {
    std::ifstream in(Host(relative), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  void Write(const std::string& relative, std::string_view text) const {
    std::ofstream(Host(relative), std::ios::binary | std::ios::trunc) << text;
  }
  // Any partial file left in Backup.
  bool PartialLeft() const {
    // Looks directly in Backup and not in folders below it, which is where the tests create their
    // files.
    for (const auto& entry : fs::directory_iterator(Host("Backup"))) {
      if (entry.path().filename().string().starts_with("~dabackup:partial")) return true;
    }
    return false;
  }
  // The partial file's name of the file `name`, in UTF-8.
  static std::string PartialNameOf(std::u16string_view name) {
    const std::u16string partial = PartialPathFor(u"D:\\Backup\\" + std::u16string(name));
    return *text::ToUtf8(std::u16string_view(partial).substr(partial.rfind(u'\\') + 1));
  }

  test::TempHome home_;
  // Ticks are 100 ns counted from 1601: 130,000,000,000,000,000 of them are 13,000,000,000
  // seconds, or nearly 412 years. A fixed time in the past cannot be confused with the moment the
  // test wrote the file.
  const FILETIME modified_ = time::FromTicks(130'000'000'000'000'000ull);  // 2012
};

// Attributes are given to Create and the time to Commit. The two writes must join up as "new
// content", and the earlier copy being read-only must not stop the replacement.
TEST_F(PartialFileTest, CompleteFileReplacesTheEarlierCopyWithTimesAndAttributes) {
  Write("Backup/a.txt", "old");
  fs::permissions(Host("Backup/a.txt"), fs::perms::owner_write, fs::perm_options::remove);  // read-only copy
  PartialFile file;
  ASSERT_EQ(file.Create(u"D:\\Backup\\a.txt", files::FILE_ATTRIBUTE_READONLY | files::FILE_ATTRIBUTE_ARCHIVE), 0u);
  ASSERT_EQ(file.Write(Bytes("new ")), 0u);
  EXPECT_EQ(Read("Backup/a.txt"), "old") << "the earlier copy stays while the file is written";
  ASSERT_EQ(file.Write(Bytes("content")), 0u);
  ASSERT_EQ(file.Commit(modified_), 0u);

  EXPECT_EQ(Read("Backup/a.txt"), "new content");
  EXPECT_FALSE(PartialLeft());
  files::FindData info;
  ASSERT_EQ(files::GetFileInfo(u"D:\\Backup\\a.txt", &info), 0u);
  EXPECT_EQ(info.lastWriteTime, modified_);
  EXPECT_TRUE(info.attributes & files::FILE_ATTRIBUTE_READONLY);
}

// Leaving the inner scope without Commit destroys the file object, which has to remove the
// partial. Seeing the partial beforehand gives the later check its meaning.
TEST_F(PartialFileTest, AbandonedFileLeavesTheEarlierCopyAndNoPartial) {
  Write("Backup/a.txt", "old");
  {
    PartialFile file;
    ASSERT_EQ(file.Create(u"D:\\Backup\\a.txt", 0), 0u);
    ASSERT_EQ(file.Write(Bytes("half")), 0u);
    EXPECT_TRUE(PartialLeft());
  }
  EXPECT_EQ(Read("Backup/a.txt"), "old");
  EXPECT_FALSE(PartialLeft());
}

// The stale partial sits under the very name Create needs and cannot be written. Its five bytes
// are longer than the new "b", so any content carried over would show in the result.
TEST_F(PartialFileTest, ReadOnlyLeftoverOfAnInterruptedTransferIsReplaced) {
  const std::string leftover = "Backup/" + PartialNameOf(u"b.txt");
  Write(leftover, "stale");
  fs::permissions(Host(leftover), fs::perms::owner_write, fs::perm_options::remove);
  PartialFile file;
  ASSERT_EQ(file.Create(u"D:\\Backup\\b.txt", 0), 0u);
  ASSERT_EQ(file.Write(Bytes("b")), 0u);
  ASSERT_EQ(file.Commit(modified_), 0u);
  EXPECT_EQ(Read("Backup/b.txt"), "b");
  EXPECT_FALSE(PartialLeft());
}

// Create succeeds because the partial has a name of its own; the folder gets in the way only at
// Commit. `file` is still alive at the last check, so the failed Commit itself must have removed
// the partial.
TEST_F(PartialFileTest, FolderInTheWayFailsAndLeavesNothing) {
  fs::create_directories(Host("Backup/c.txt"));
  PartialFile file;
  ASSERT_EQ(file.Create(u"D:\\Backup\\c.txt", 0), 0u);
  EXPECT_NE(file.Commit(modified_), 0u);
  EXPECT_TRUE(fs::is_directory(Host("Backup/c.txt")));
  EXPECT_FALSE(PartialLeft());
}

// x and y have five bytes each and z has six. All three get the same time first, so that size
// alone decides; then y is moved on by one second, so that time alone does. A path that cannot be
// opened is never the same file, not even a folder compared with itself.
TEST_F(PartialFileTest, SameFileComparesTimesAndSizes) {
  Write("Backup/x", "12345");
  Write("Backup/y", "54321");
  Write("Backup/z", "123456");
  for (const char* name : {"x", "y", "z"}) fs::last_write_time(Host(std::string("Backup/") + name), fs::file_time_type{});
  EXPECT_TRUE(SameFile(u"D:\\Backup\\x", u"D:\\Backup\\y")) << "contents are not compared";
  EXPECT_FALSE(SameFile(u"D:\\Backup\\x", u"D:\\Backup\\z")) << "sizes differ";
  fs::last_write_time(Host("Backup/y"), fs::file_time_type{} + std::chrono::seconds(1));
  EXPECT_FALSE(SameFile(u"D:\\Backup\\x", u"D:\\Backup\\y")) << "times differ";
  EXPECT_FALSE(SameFile(u"D:\\Backup\\x", u"D:\\Backup\\missing"));
  fs::create_directories(Host("Backup/folder"));
  EXPECT_FALSE(SameFile(u"D:\\Backup\\folder", u"D:\\Backup\\folder")) << "a folder does not open for reading";
}

}  // namespace
}  // namespace dab::engine
