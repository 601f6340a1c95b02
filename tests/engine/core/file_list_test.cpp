// Session lists: the same entries in the same order whether they stay in memory or spill to
// their temporary file, with the changes made through references kept.

#include <gtest/gtest.h>

#include <string>

#include "engine/core/file_list.h"

namespace dab::engine {
namespace {

// The fields follow from n alone, so an expected entry can be made again at any time without
// keeping a copy. Path lengths vary and every third file type is empty, so entries differ in size.
// For n = 40 the folder ends in three x's, the file is "o", the type is "type", the size is 280
// and the attribute is the folder one.
FileEntry Numbered(std::size_t n) {
  FileEntry entry;
  entry.path = u"C:\\Folder " + std::u16string(n % 37, u'x') + u"\\" + std::u16string(1, static_cast<char16_t>(u'a' + n % 26));
  entry.fileType = n % 3 == 0 ? u"" : u"type";
  entry.modified = {static_cast<DWORD>(n), static_cast<DWORD>(n * 3)};
  entry.size = static_cast<DWORD>(n * 7);
  entry.attributes = n % 5 == 0 ? kAttributeFolder : kAttributeArchive;
  return entry;
}

// Compares just the fields that Numbered sets, so it also holds for entries whose problem, shift
// or flags were changed since. The streamed n tells which entry of a loop failed.
void ExpectNumbered(const FileEntry& entry, std::size_t n) {
  const FileEntry expected = Numbered(n);
  EXPECT_EQ(entry.path, expected.path) << n;
  EXPECT_EQ(entry.fileType, expected.fileType) << n;
  EXPECT_EQ(entry.modified.dwLowDateTime, expected.modified.dwLowDateTime) << n;
  EXPECT_EQ(entry.modified.dwHighDateTime, expected.modified.dwHighDateTime) << n;
  EXPECT_EQ(entry.size, expected.size) << n;
  EXPECT_EQ(entry.attributes, expected.attributes) << n;
}

// The address of entry 0 is taken before 4999 more are appended, so growth that relocated entries
// would fail the comparison.
TEST(FileList, ASmallListStaysInMemoryAndItsEntriesNeverMove) {
  FileList list(FileList::kBlockEntries, FileList::kBlocksInMemory);
  list.push_back(Numbered(0));
  FileEntry* first = &list[0];
  for (std::size_t n = 1; n < 5000; ++n) list.push_back(Numbered(n));
  EXPECT_FALSE(list.Spilled());
  EXPECT_EQ(first, &list[0]);
  EXPECT_EQ(list.size(), 5000u);
}

// At most 12 of the 1000 entries fit in memory, so nearly every access below has to bring a block
// back from the file, and changed blocks have to be written out before they make room.
TEST(FileList, ASpilledListGivesItsEntriesBackInOrderWithTheirChanges) {
  FileList list(4, 3);  // blocks of 4 entries, 3 of them in memory
  constexpr std::size_t kCount = 1000;
  for (std::size_t n = 0; n < kCount; ++n) list.push_back(Numbered(n));
  ASSERT_TRUE(list.Spilled());
  ASSERT_EQ(list.size(), kCount);

  // Problems set through references, as the run sets them, in order and out of it.
  for (std::size_t n = 0; n < kCount; n += 7) {
    FileEntry& entry = list[n];
    entry.problemKind = kProblemTransfer;
    entry.problemCode = static_cast<DWORD>(n + 1);
    entry.problemPath = entry.path + u" (problem)";
  }
  // Starts at 49 to agree with the n % 50 == 49 check below. Entry 49 is also a multiple of 7, so
  // it carries a problem and a shift of 24 together.
  for (std::size_t n = 49; n < kCount; n += 50) list[n].shiftFirst = n / 2;
  list[3].refusedByScan = true;
  list[999].archiveFailed = true;

  std::size_t n = 0;
  for (const FileEntry& entry : list) {
    ExpectNumbered(entry, n);
    EXPECT_EQ(entry.HasProblem(), n % 7 == 0) << n;
    if (n % 7 == 0) {
      EXPECT_EQ(entry.problemCode, n + 1);
      EXPECT_EQ(entry.problemPath, entry.path + u" (problem)");
    }
    EXPECT_EQ(entry.shiftFirst, n % 50 == 49 ? n / 2 : FileEntry::kNoShift) << n;
    EXPECT_EQ(entry.refusedByScan, n == 3);
    EXPECT_EQ(entry.archiveFailed, n == 999);
    ++n;
  }
  // Shows that the iteration ended neither early nor late.
  EXPECT_EQ(n, kCount);

  // A problem cleared again (a shorter block in the file) is cleared for good.
  list[7].problemKind = kProblemNone;
  list[7].problemPath.clear();
  // Walking 125 other blocks pushes the block of entries 4 to 7 out of memory, so the checks on
  // entry 7 read what the file holds.
  for (std::size_t i = 500; i < kCount; ++i) ExpectNumbered(list[i], i);
  EXPECT_FALSE(list[7].HasProblem());
  EXPECT_TRUE(list[7].problemPath.empty());
  EXPECT_TRUE(list[14].HasProblem());
}

// Thirteen pops remove three whole blocks of 4 and one entry of the fourth, so index 0 then lies
// inside a block and index i must give number i + 13.
TEST(FileList, DropsFromTheFrontAndStartsAgainWhenCleared) {
  FileList list(4, 2);
  for (std::size_t n = 0; n < 40; ++n) list.push_back(Numbered(n));
  for (std::size_t n = 0; n < 13; ++n) {
    ExpectNumbered(list.front(), n);
    list.pop_front();
  }
  ASSERT_EQ(list.size(), 27u);
  for (std::size_t i = 0; i < list.size(); ++i) ExpectNumbered(list[i], i + 13);
  ExpectNumbered(list.back(), 39);
  while (!list.empty()) list.pop_front();
  list.push_back(Numbered(5));
  ASSERT_EQ(list.size(), 1u);
  ExpectNumbered(list[0], 5);

  list.clear();
  EXPECT_TRUE(list.empty());
  EXPECT_FALSE(list.Spilled());
  EXPECT_EQ(list.begin(), list.end());
  // Twenty entries exceed the 8 held in memory, so the cleared list spills anew. Numbers from 100
  // up can't be mistaken for entries left from before.
  for (std::size_t n = 0; n < 20; ++n) list.push_back(Numbered(n + 100));
  for (std::size_t i = 0; i < 20; ++i) ExpectNumbered(list[i], i + 100);
}

}  // namespace
}  // namespace dab::engine
