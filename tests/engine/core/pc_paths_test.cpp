// Where handset paths land on the PC, and which handset names may become PC names.

#include <gtest/gtest.h>

#include "engine/core/engine_state.h"
#include "engine/fakes/fake_device_link.h"
#include "engine/core/pc_paths.h"
#include "platform/base/text.h"

namespace dab::engine {
namespace {

// DriveLetters and DriveNames are parallel lists: the position of the letter picks the name. Each
// test gets a fresh fixture, so a test may change state_ freely.
class PcPathsTest : public ::testing::Test {
 protected:
  PcPathsTest() {
    state_.DataPath = u"D:\\Data";
    state_.DriveLetters = {u"C", u"D"};
    state_.DriveNames = {u"Internal", u"Card\tOne"};
  }
  std::u16string Backup(const char16_t* handsetPath) { return MakeBackupPath(state_, handsetPath).path; }
  // Backup looks at the path alone, so a refusal has to be asked for here.
  DWORD BackupError(const std::u16string& handsetPath) { return MakeBackupPath(state_, handsetPath.c_str()).error; }
  EngineState state_;
};

TEST_F(PcPathsTest, BackupPathsFollowTheDriveLists) {
  EXPECT_EQ(Backup(u"C:\\Documents\\a.txt"), u"D:\\Data\\Backup\\Internal\\Documents\\a.txt");
  // A drive's root gives the drive's folder without a closing backslash, while a null path gives
  // the Backup folder with one.
  EXPECT_EQ(Backup(u"C:\\"), u"D:\\Data\\Backup\\Internal");
  EXPECT_EQ(Backup(nullptr), u"D:\\Data\\Backup\\");
  EXPECT_EQ(Backup(u"D:\\x\ty"), u"D:\\Data\\Backup\\Card One\\x y");  // every TAB becomes a space
  // The letter compares exactly: a lower-case "c" is not drive C.
  EXPECT_EQ(Backup(u"c:\\a"), u"D:\\Data\\Backup\\\\a");
  // A data path that already ends in a backslash gets no second one.
  state_.DataPath = u"D:\\";
  EXPECT_EQ(Backup(u"C:\\a"), u"D:\\Backup\\Internal\\a");
}

// The level is written in decimal straight after "Archive", so level 12 gives "Archive12". Unlike
// the backup path, a null handset path gives no closing backslash here.
TEST_F(PcPathsTest, ArchivePathsNameTheirLevel) {
  EXPECT_EQ(MakeArchivePath(state_, u"C:\\Documents\\a.txt", 2).path, u"D:\\Data\\Archive2\\Internal\\Documents\\a.txt");
  EXPECT_EQ(MakeArchivePath(state_, u"C:\\", 12).path, u"D:\\Data\\Archive12\\Internal");
  EXPECT_EQ(MakeArchivePath(state_, nullptr, 1).path, u"D:\\Data\\Archive1");
}

// The drive lists come first, then the volume name that the device link reports. Drive C is
// "Internal" although its volume is called "Phone", and here a lower-case "c" finds it, while the
// lists compare letters exactly.
TEST_F(PcPathsTest, WithoutDriveListsTheNameComesFromTheHandset) {
  state_.DriveLetters.clear();
  state_.DriveNames.clear();
  EXPECT_EQ(Backup(u"D:\\a"), u"D:\\Data\\Backup\\\\a");  // no device link: no name
  auto link = ComPtr<testing::FakeDeviceLink>::Adopt(new testing::FakeDeviceLink);
  link->drives = {{u'C', u"Phone"}, {u'D', u"Memory card"}, {u'E', u"..\\..\\x"}};
  state_.DeviceLink = ComPtr<IDeviceLink>(link.Get());
  EXPECT_EQ(Backup(u"c:\\a"), u"D:\\Data\\Backup\\Internal\\a");
  EXPECT_EQ(Backup(u"D:\\a"), u"D:\\Data\\Backup\\Memory card\\a");
  EXPECT_EQ(BackupError(u"E:\\a"), ERROR_INVALID_NAME);  // a volume name is handset input too
}

// Every element is checked: dot names, empty elements (a doubled or closing backslash), slashes,
// colons and control characters are refused, and so is a drive without a backslash after its
// colon. Archive paths and names from the drive list go through the same check.
TEST_F(PcPathsTest, HostileNamesAreRefused) {
  for (const std::u16string& path : std::vector<std::u16string>{
           u"C:\\..\\x", u"C:\\a\\..", u"C:\\.\\x", u"C:\\a\\\\b", u"C:\\a/b", u"C:\\a:b", u"C:\\a\\", u"C:\\a\x01",
        u"C:a\\b"})
    EXPECT_EQ(BackupError(path), ERROR_INVALID_NAME);
  EXPECT_EQ(MakeArchivePath(state_, u"C:\\..\\..\\x", 1).error, ERROR_INVALID_NAME);
  state_.DriveNames[1] = u"..";
  EXPECT_EQ(BackupError(u"D:\\a"), ERROR_INVALID_NAME);
}

TEST_F(PcPathsTest, PathsBeyond259CharactersAreRefused) {
  // D:\Data\Backup\Internal\ is 24 characters: a name of 235 fills the 259.
  EXPECT_EQ(Backup((u"C:\\" + std::u16string(235, u'n')).c_str()).size(), 259u);
  // One more character makes 260, which is refused and not cut: a shortened name could fall
  // together with another file's.
  EXPECT_EQ(BackupError(u"C:\\" + std::u16string(236, u'n')), ERROR_FILENAME_EXCED_RANGE);
}

// Three dots are an ordinary name, unlike one or two. A TAB passes because MakeBackupPath turns it
// into a space, while other control characters, 0x7F and 0x85 among them, are refused.
TEST(IsUsableName, AcceptsOrdinaryNamesOnly) {
  for (std::u16string_view good : {u"a", u"a.txt", u"...", u"name with spaces", u"tab\there", u"\u00E9t\u00E9", u".profile"})
    EXPECT_TRUE(IsUsableName(good));
  for (std::u16string_view bad : {u"", u".", u"..", u"a\\b", u"a/b", u"c:", u"a\nb", u"\x7F", u"\x85"})
    EXPECT_FALSE(IsUsableName(bad));
  // The explicit length keeps the null inside the view; without it the view would end after "a"
  // and the test would ask about a good name.
  EXPECT_FALSE(IsUsableName(std::u16string_view(u"a\0", 2)));
}

// A lone surrogate is no name for the PC: no file system and no catalogue text holds one. A pair
// is one character like any other.
TEST_F(PcPathsTest, LoneSurrogatesAreRefusedAndMadeSound) {
  const std::u16string high(1, char16_t(0xD83D)), low(1, char16_t(0xDE00));
  EXPECT_TRUE(IsUsableName(u"smile " + high + low));
  for (const std::u16string& bad : {u"a" + high, high + u"a", u"a" + low, low + high, high + high + low})
    EXPECT_FALSE(IsUsableName(bad)) << text::ToUtf8Lossy(bad);
  // Each lone half becomes one U+FFFD and the pair between them is kept, so only the first and the
  // last surrogate are replaced.
  EXPECT_EQ(SoundText(u"t" + high + u"x" + high + low + low), u"t\uFFFDx" + high + low + u"\uFFFD");
  EXPECT_EQ(BackupError(u"C:\\Docs\\" + low + u".txt"), ERROR_INVALID_NAME);
}

// True for a name holding a character that may stand for another one on the PC: a TAB is written
// as a space, and U+FFFD may come from a lone surrogate.
TEST(IsMappedName, TabsAndReplacementCharactersAreNotKeptAsTheyStand) {
  EXPECT_TRUE(IsMappedName(u"a\tb"));
  EXPECT_TRUE(IsMappedName(u"x\uFFFD.txt"));
  EXPECT_FALSE(IsMappedName(u"a b"));
}

// An empty base adds no backslash, so the result doesn't turn into a path from the root.
TEST(JoinPath, AddsABackslashOnlyWhenNeeded) {
  EXPECT_EQ(JoinPath(u"C:\\", u"a"), u"C:\\a");
  EXPECT_EQ(JoinPath(u"C:\\x", u"a"), u"C:\\x\\a");
  EXPECT_EQ(JoinPath(u"", u"a"), u"a");
}

}  // namespace
}  // namespace dab::engine
