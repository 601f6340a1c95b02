// Name patterns and FindFirstFile-style enumeration.

#include <gtest/gtest.h>

#include "files_fixture.h"
#include "platform/time/filetime.h"

namespace dab::files::test {
namespace {

namespace fs = std::filesystem;

// Calls the matcher directly, with no files involved. The rows fix the less obvious rules: `*.*`
// also takes names without a dot, `a.*` takes `a` but not `ab`, `?` stands for exactly one
// character (`a?c` refuses `ac`), and `*` may stand for nothing, so `**` takes the empty name.
TEST(MatchesPattern, WindowsWildcardsWithoutRegardToCase) {
  struct Case {
    std::u16string pattern, name;
    bool matches;
  };
  const Case cases[] = {
      {u"*.*", u"a.txt", true},       {u"*.*", u"noext", true},      {u"*.*", u".hidden", true},
      {u"*", u"anything.at.all", true}, {u"*.txt", u"A.TXT", true},  {u"*.txt", u"a.txt.bak", false},
      {u"*.TXT", u"report.txt", true}, {u"a.*", u"a", true},          {u"a.*", u"ab", false},
      {u"a*.*", u"abc", true},        {u"?.txt", u"x.txt", true},    {u"?.txt", u"xy.txt", false},
      {u"a?c", u"ABC", true},         {u"a?c", u"ac", false},        {u"*b*", u"abc", true},
      {u"*b*", u"acd", false},        {u"a*b*c", u"aXbYbZc", true},  {u"a*b*c", u"aXbYbZ", false},
      {u"exact", u"EXACT", true},     {u"exact", u"exactly", false}, {u"ärger*", u"ÄRGER.doc", true},
      {u"", u"", true},               {u"", u"a", false},            {u"**", u"", true},
  };
  // EXPECT lets the remaining rows run after a mismatch, and the message names the row that
  // failed.
  for (const Case& c : cases)
    EXPECT_EQ(MatchesPattern(c.pattern, c.name), c.matches)
        << text::ToUtf8Lossy(c.pattern) << " ~ " << text::ToUtf8Lossy(c.name);
}

// The tests below rest on this exact tree: three files of 2, 1 and 6 bytes with names in mixed
// case, and a folder `Sub` that must stay empty. Another entry in `dir` would change the expected
// lists and the count of 4.
class Find : public FilesTest {
 protected:
  void SetUp() override {
    // Creates `dir` on the way to `Sub`; it has to come first, because writing a file does not
    // make its folder.
    fs::create_directories(Scratch() / "dir" / "Sub");
    WriteHost(Scratch() / "dir" / "b.TXT", "bb");
    WriteHost(Scratch() / "dir" / "a.txt", "a");
    WriteHost(Scratch() / "dir" / "README", "readme");
  }
  // Keeps the order of the results, so comparing the names checks the sorting as well.
  static std::vector<std::u16string> Names(const std::vector<FindData>& found) {
    std::vector<std::u16string> names;
    for (const FindData& entry : found) names.push_back(entry.name);
    return names;
  }
};

TEST_F(Find, StarDotStarListsEveryEntryInNameOrder) {
  std::vector<FindData> found;
  ASSERT_EQ(FindFiles(InScratch(u"DIR\\*.*"), &found), ERROR_SUCCESS);
  // The order ignores case: by bytes, `README` would come before `a.txt`. The indexes 1 and 3
  // below rely on it. No `.` or `..` entries appear.
  EXPECT_EQ(Names(found), (std::vector<std::u16string>{u"a.txt", u"b.TXT", u"README", u"Sub"}));
  EXPECT_EQ(found[1].size, 2u);
  EXPECT_EQ(found[1].attributes, FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(found[3].attributes, FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(found[3].size, 0u);
}

// A large folder's entries are looked at by several threads: each keeps its own facts, and the
// list comes out in name order all the same.
TEST_F(Find, ALargeFolderListsEveryEntryWithItsOwnFacts) {
  fs::create_directories(Scratch() / "many");
  constexpr int kEntries = 300;
  for (int i = 0; i < kEntries; ++i) {
    // Starting at 1000 keeps every number at four digits, so name order equals number order; `f10`
    // would otherwise sort before `f2`.
    const std::string name = "f" + std::to_string(1000 + i);
    // The size equals the index, so facts swapped between two entries show up; the first file is
    // empty.
    WriteHost(Scratch() / "many" / name, std::string(static_cast<std::size_t>(i), 'x'));
    if (i % 7 == 0) {
      ASSERT_EQ(SetFileAttributes(InScratch(u"many\\" + text::FromUtf8(name)), FILE_ATTRIBUTE_HIDDEN), ERROR_SUCCESS);
    }
  }
  std::vector<FindData> found;
  ASSERT_EQ(FindFiles(InScratch(u"many\\*.*"), &found), ERROR_SUCCESS);
  // Must stop the test on a mismatch, since the loop below indexes up to `kEntries`.
  ASSERT_EQ(found.size(), static_cast<std::size_t>(kEntries));
  for (int i = 0; i < kEntries; ++i) {
    const FindData& entry = found[static_cast<std::size_t>(i)];
    ASSERT_EQ(entry.name, text::FromUtf8("f" + std::to_string(1000 + i)));
    EXPECT_EQ(entry.size, static_cast<std::uint64_t>(i)) << text::ToUtf8Lossy(entry.name);
    EXPECT_EQ((entry.attributes & FILE_ATTRIBUTE_HIDDEN) != 0, i % 7 == 0) << text::ToUtf8Lossy(entry.name);
  }
}

TEST_F(Find, PatternsAndExactNames) {
  std::vector<FindData> found;
  ASSERT_EQ(FindFiles(InScratch(u"dir\\*.txt"), &found), ERROR_SUCCESS);
  EXPECT_EQ(Names(found), (std::vector<std::u16string>{u"a.txt", u"b.TXT"}));
  ASSERT_EQ(FindFiles(InScratch(u"dir\\readme"), &found), ERROR_SUCCESS);
  EXPECT_EQ(Names(found), (std::vector<std::u16string>{u"README"})) << "the name as it is on disk";
  // `found` still holds `README` from the search before, so the next check shows that a failed
  // search empties the list.
  EXPECT_EQ(FindFiles(InScratch(u"dir\\*.doc"), &found), ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(found.empty());
  EXPECT_EQ(FindFiles(InScratch(u"dir\\sub\\*.*"), &found), ERROR_FILE_NOT_FOUND) << "an empty folder";
  EXPECT_EQ(FindFiles(InScratch(u"none\\*.*"), &found), ERROR_PATH_NOT_FOUND);
  // A file in the place of a folder counts as a missing path, just like a folder that does not
  // exist.
  EXPECT_EQ(FindFiles(InScratch(u"dir\\a.txt\\*.*"), &found), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(FindFiles(InScratch(u"dir\\none"), &found), ERROR_FILE_NOT_FOUND);
}

TEST_F(Find, DriveRootsAreListedToo) {
  ASSERT_EQ(SetDriveMapping(u'D', Scratch() / "dir"), ERROR_SUCCESS);
  std::vector<FindData> found;
  ASSERT_EQ(FindFiles(u"D:\\*.*", &found), ERROR_SUCCESS);
  EXPECT_EQ(found.size(), 4u);
  FindData root;
  ASSERT_EQ(GetFileInfo(u"D:\\", &root), ERROR_SUCCESS);
  EXPECT_EQ(root.attributes & FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY);
  // A drive root has no entry in a parent folder to take a name from.
  EXPECT_TRUE(root.name.empty());
}

// The cheap look tells a file's version and read-only bit, a folder and a link (itself, never
// what it points at) apart, and says which part of a missing path is missing.
TEST_F(Find, LookAtEntryTellsKindSizeTimeAndReadOnly) {
  EntryLook look;
  ASSERT_EQ(LookAtEntry(InScratch(u"dir\\README"), &look), ERROR_SUCCESS);
  EXPECT_EQ(look.kind, EntryLook::Kind::kFile);
  EXPECT_EQ(look.size, 6u);
  EXPECT_FALSE(look.readOnly);
  FindData full;
  ASSERT_EQ(GetFileInfo(InScratch(u"dir\\README"), &full), ERROR_SUCCESS);
  EXPECT_EQ(time::ToTicks(look.lastWriteTime), time::ToTicks(full.lastWriteTime));

  ASSERT_EQ(SetFileAttributes(InScratch(u"dir\\a.txt"), FILE_ATTRIBUTE_READONLY), ERROR_SUCCESS);
  ASSERT_EQ(LookAtEntry(InScratch(u"DIR\\A.TXT"), &look), ERROR_SUCCESS);  // without regard to case
  EXPECT_EQ(look.kind, EntryLook::Kind::kFile);
  EXPECT_TRUE(look.readOnly);

  ASSERT_EQ(LookAtEntry(InScratch(u"dir\\Sub"), &look), ERROR_SUCCESS);
  EXPECT_EQ(look.kind, EntryLook::Kind::kFolder);
  // `look` is reused and held 1 byte from `a.txt`, so the size must be reset for a folder.
  EXPECT_EQ(look.size, 0u);

  // Following the link would give `kFile` and the 6 bytes of `README`.
  fs::create_symlink(Scratch() / "dir" / "README", Scratch() / "dir" / "link");
  ASSERT_EQ(LookAtEntry(InScratch(u"dir\\link"), &look), ERROR_SUCCESS);
  EXPECT_EQ(look.kind, EntryLook::Kind::kLink);
  EXPECT_EQ(look.size, 0u);

  // Only the last part is missing here; in the next call its folder is missing too, which changes
  // the error.
  EXPECT_EQ(LookAtEntry(InScratch(u"dir\\none"), &look), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(LookAtEntry(InScratch(u"nodir\\none"), &look), ERROR_PATH_NOT_FOUND);
}

}  // namespace
}  // namespace dab::files::test
