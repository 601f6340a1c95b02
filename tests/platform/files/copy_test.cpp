// CopyFile: contents, times and attributes, with and without overwriting.

#include <gtest/gtest.h>

#include "files_fixture.h"

namespace dab::files::test {
namespace {

namespace fs = std::filesystem;

// Copies files between two sibling folders and compares the result with the source, or with the
// error expected. SetUp writes the source first and only then sets its attributes and times,
// because writing would move the write time and a read-only file may refuse it. ExpectOnlyTargetIn
// then checks that a copy, finished or refused, left nothing else in the target folder.
class Copy : public FilesTest {
 protected:
  void SetUp() override {
    fs::create_directories(Scratch() / "from");
    fs::create_directories(Scratch() / "to");
    std::string big(3 << 20, '\0');
    // The i / 4096 term shifts each 4096-byte block by one: byte 0 is 0 and byte 4096 is 28672 +
    // 1, which is 1 after truncation. Neighbouring blocks therefore differ, and swapping them
    // would show.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 4096);
    WriteHost(Scratch() / "from" / "big.bin", big);
    ASSERT_EQ(SetFileAttributes(InScratch(u"from\\big.bin"), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE),
              ERROR_SUCCESS);
    ASSERT_EQ(SetFileTimes(InScratch(u"from\\big.bin"), nullptr, &kAccessed, &kWritten), ERROR_SUCCESS);
  }
  // No temporary copy is left behind.
  void ExpectOnlyTargetIn(const fs::path& folder, std::size_t entries) {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
      // rfind with position 0 matches at the start only, so this is a prefix test.
      EXPECT_EQ(entry.path().filename().string().rfind(".dabackup", 0), std::string::npos) << entry.path();
      ++count;
    }
    EXPECT_EQ(count, entries);
  }

  static constexpr FILETIME kWritten = time::FromTicks(131'111'111'111'111'111ull);
  static constexpr FILETIME kAccessed = time::FromTicks(132'222'222'222'222'222ull);
};

TEST_F(Copy, KeepsContentsTimesAndAttributes) {
  ASSERT_EQ(CopyFile(InScratch(u"FROM\\BIG.BIN"), InScratch(u"to\\copy.bin"), true), ERROR_SUCCESS);
  FindData info;  // before reading the copy moves its access time on
  ASSERT_EQ(GetFileInfo(InScratch(u"to\\copy.bin"), &info), ERROR_SUCCESS);
  EXPECT_EQ(ReadHost(Scratch() / "to" / "copy.bin"), ReadHost(Scratch() / "from" / "big.bin"));
  EXPECT_EQ(info.lastWriteTime, kWritten);
  EXPECT_EQ(info.lastAccessTime, kAccessed);
  EXPECT_EQ(info.size, 3u << 20);
  // Read-only is expected either way, the archive bit only where the file system keeps user
  // extended attributes.
  EXPECT_EQ(info.attributes, KeepsXattrs() ? FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE : FILE_ATTRIBUTE_READONLY);
  ExpectOnlyTargetIn(Scratch() / "to", 1);
}

TEST_F(Copy, OverwritesOnlyWhenAsked) {
  WriteHost(Scratch() / "from" / "small", "new contents");
  // The spelling differs from the one asked for, so a lookup that missed it would add a second
  // file and break the count of 1.
  WriteHost(Scratch() / "to" / "Small", "old");
  EXPECT_EQ(CopyFile(InScratch(u"from\\small"), InScratch(u"to\\small"), true), ERROR_FILE_EXISTS);
  EXPECT_EQ(ReadHost(Scratch() / "to" / "Small"), "old");
  ASSERT_EQ(CopyFile(InScratch(u"from\\small"), InScratch(u"to\\small"), false), ERROR_SUCCESS);
  EXPECT_EQ(ReadHost(Scratch() / "to" / "Small"), "new contents") << "the existing name is kept";
  ExpectOnlyTargetIn(Scratch() / "to", 1);
}

TEST_F(Copy, RefusesWhatWindowsRefuses) {
  WriteHost(Scratch() / "from" / "small", "x");
  // The copy takes over the read-only attribute of big.bin, which the first case relies on.
  ASSERT_EQ(CopyFile(InScratch(u"from\\big.bin"), InScratch(u"to\\ro.bin"), false), ERROR_SUCCESS);
  struct Case {
    std::u16string source, target;
    DWORD error;
  };
  const Case cases[] = {
      {u"from\\small", u"to\\ro.bin", ERROR_ACCESS_DENIED},  // a read-only target
      {u"from\\small", u"to", ERROR_ACCESS_DENIED},          // a folder target
      {u"from", u"to\\x", ERROR_ACCESS_DENIED},              // a folder source
      {u"from\\none", u"to\\x", ERROR_FILE_NOT_FOUND},
      {u"none\\small", u"to\\x", ERROR_PATH_NOT_FOUND},
      {u"from\\small", u"none\\x", ERROR_PATH_NOT_FOUND},
      {u"from\\small", u"FROM\\SMALL", ERROR_SHARING_VIOLATION},  // onto itself
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(text::ToUtf8Lossy(c.source + u" -> " + c.target));
    // Overwriting is allowed throughout, so none of these refusals is due to the target merely
    // existing.
    EXPECT_EQ(CopyFile(InScratch(c.source), InScratch(c.target), false), c.error);
  }
  EXPECT_EQ(ReadHost(Scratch() / "to" / "ro.bin"), ReadHost(Scratch() / "from" / "big.bin"));
  ExpectOnlyTargetIn(Scratch() / "to", 1);
}

}  // namespace
}  // namespace dab::files::test
