// Attributes and times of PC files as the host keeps them.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "files_fixture.h"
#include "platform/time/filetime.h"

namespace dab::files::test {
namespace {

namespace fs = std::filesystem;

// Attributes and times are set through the files layer on entries of a scratch folder, then read
// back through that layer and, in several tests, checked on the host itself. A file's read-only
// state lives in its permission bits, while hidden, system, archive and a folder's read-only state
// live in the extended attribute user.DOSATTRIB. Tests that need that attribute skip, wholly or
// from that point on, where the file system does not keep it. Setting attributes replaces the
// whole set, so each step starts from what the last call left.
class Attributes : public FilesTest {
 protected:
  // If the read fails, the expectation is recorded and 0 is returned. No test here expects 0,
  // since an entry with nothing set reads as FILE_ATTRIBUTE_NORMAL, which is 0x80.
  DWORD AttributesOf(std::u16string_view relative) {
    DWORD attributes = 0;
    EXPECT_EQ(GetFileAttributes(InScratch(relative), &attributes), ERROR_SUCCESS);
    return attributes;
  }
};

TEST_F(Attributes, ReadOnlyIsTheOwnerWriteBit) {
  WriteHost(Scratch() / "f", "x");
  EXPECT_EQ(AttributesOf(u"f"), FILE_ATTRIBUTE_NORMAL);
  // The file was made as "f"; asking for "F" also checks that names match without regard to case.
  ASSERT_EQ(SetFileAttributes(InScratch(u"F"), FILE_ATTRIBUTE_READONLY), ERROR_SUCCESS);
  // Setting read-only must clear the write bits of group and others too, not just the owner's.
  EXPECT_EQ(fs::status(Scratch() / "f").permissions() & fs::perms::all & (fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write),
            fs::perms::none);
  EXPECT_EQ(AttributesOf(u"f"), FILE_ATTRIBUTE_READONLY);
  ASSERT_EQ(SetFileAttributes(InScratch(u"f"), FILE_ATTRIBUTE_NORMAL), ERROR_SUCCESS);
  EXPECT_NE(fs::status(Scratch() / "f").permissions() & fs::perms::owner_write, fs::perms::none);
  EXPECT_EQ(AttributesOf(u"f"), FILE_ATTRIBUTE_NORMAL);
  // A file made read-only by other means reads as read-only too.
  fs::permissions(Scratch() / "f", fs::perms::owner_read);
  EXPECT_EQ(AttributesOf(u"f"), FILE_ATTRIBUTE_READONLY);
}

TEST_F(Attributes, HiddenSystemAndArchiveLiveInDosAttrib) {
  if (!KeepsXattrs()) GTEST_SKIP() << "no user extended attributes here";
  WriteHost(Scratch() / "f", "x");
  ASSERT_EQ(SetFileAttributes(InScratch(u"f"), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE), ERROR_SUCCESS);
  // The value is text in hexadecimal: hidden 0x02 and archive 0x20 together give 0x22.
  EXPECT_EQ(DosAttrib(Scratch() / "f"), "0x22");
  EXPECT_EQ(AttributesOf(u"f"), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE);
  // The new set replaces the old one, so hidden and archive must be gone afterwards. Read-only
  // goes to the permissions and system to the extended attribute, and both must come back in one
  // value.
  ASSERT_EQ(SetFileAttributes(InScratch(u"f"), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM), ERROR_SUCCESS);
  EXPECT_EQ(AttributesOf(u"f"), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM);
  ASSERT_EQ(SetFileAttributes(InScratch(u"f"), FILE_ATTRIBUTE_NORMAL), ERROR_SUCCESS);
  EXPECT_EQ(DosAttrib(Scratch() / "f"), "") << "nothing left to record";
  EXPECT_EQ(AttributesOf(u"f"), FILE_ATTRIBUTE_NORMAL);
}

// A folder's listing reads each entry's attributes by its name in the open folder.
TEST_F(Attributes, AListingGivesEachEntryItsOwnAttributes) {
  if (!KeepsXattrs()) GTEST_SKIP() << "no user extended attributes here";
  fs::create_directories(Scratch() / "list" / "sub");
  WriteHost(Scratch() / "list" / "hidden", "x");
  WriteHost(Scratch() / "list" / "plain", "x");
  ASSERT_EQ(SetFileAttributes(InScratch(u"list\\hidden"), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM), ERROR_SUCCESS);
  ASSERT_EQ(SetFileAttributes(InScratch(u"list\\sub"), FILE_ATTRIBUTE_READONLY), ERROR_SUCCESS);
  std::vector<FindData> found;
  ASSERT_EQ(FindFiles(InScratch(u"list\\*"), &found), ERROR_SUCCESS);
  // The count leaves no room for "." and "..". The indexes below rely on the listing being in name
  // order, with files and folders mixed: sub was made first but comes last.
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].name, u"hidden");
  EXPECT_EQ(found[0].attributes, FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  EXPECT_EQ(found[1].name, u"plain");
  // The plain file stands between two entries with stored attributes, so a value carried over from
  // its neighbour would show here.
  EXPECT_EQ(found[1].attributes, FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(found[2].name, u"sub");
  EXPECT_EQ(found[2].attributes, FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY);
}

// A walk of kinds gives each entry what FindFiles gives but the attributes kept beside its status:
// only the folder bit and a file's read-only bit are left of them.
TEST_F(Attributes, AWalkOfKindsLeavesOutTheStoredAttributesOnly) {
  if (!KeepsXattrs()) GTEST_SKIP() << "no user extended attributes here";
  fs::create_directories(Scratch() / "kinds" / "hiddenSub");
  fs::create_directories(Scratch() / "kinds" / "readOnlySub");
  fs::create_directories(Scratch() / "kinds" / "sub");
  // Each file holds its own name, so plain has 5 bytes and hiddenReadOnly 14, which gives the size
  // comparison below something to tell apart.
  for (const char* name : {"archived", "hiddenReadOnly", "plain", "readOnly", "system"})
    WriteHost(Scratch() / "kinds" / name, name);
  // In each row, set is what the entry is given and kinds is what the walk of kinds should report.
  // The rows stand in listing order because the loop below pairs them with the results by index; a
  // new row must go in its sorted place.
  const struct {
    const char16_t* name;
    DWORD set;
    DWORD kinds;
  } cases[] = {
      {u"archived", FILE_ATTRIBUTE_ARCHIVE, FILE_ATTRIBUTE_NORMAL},
      {u"hiddenReadOnly", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_READONLY},
      {u"hiddenSub", FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_DIRECTORY},
      {u"plain", FILE_ATTRIBUTE_NORMAL, FILE_ATTRIBUTE_NORMAL},
      {u"readOnly", FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_READONLY},
      {u"readOnlySub", FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_DIRECTORY},
      {u"sub", FILE_ATTRIBUTE_NORMAL, FILE_ATTRIBUTE_DIRECTORY},
      {u"system", FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE, FILE_ATTRIBUTE_NORMAL},
  };
  for (const auto& c : cases)
    ASSERT_EQ(SetFileAttributes(InScratch(std::u16string(u"kinds\\") + c.name), c.set), ERROR_SUCCESS);
  std::vector<FindData> whole;
  std::vector<FindData> kinds;
  // None of these names has a dot, yet all eight must be found: "*.*" matches every name, as it
  // does on Windows.
  ASSERT_EQ(FindFiles(InScratch(u"kinds\\*.*"), &whole), ERROR_SUCCESS);
  ASSERT_EQ(FindEntryKinds(InScratch(u"kinds\\*.*"), &kinds), ERROR_SUCCESS);
  ASSERT_EQ(kinds.size(), std::size(cases));
  ASSERT_EQ(whole.size(), std::size(cases));
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    SCOPED_TRACE(text::ToUtf8Lossy(cases[i].name));
    EXPECT_EQ(kinds[i].name, cases[i].name);
    EXPECT_EQ(kinds[i].attributes, cases[i].kinds);
    // Reducing the full attributes must agree with the walk. For readOnlySub the full value is
    // folder and read-only, and just the folder bit is left.
    EXPECT_EQ(KindAttributes(whole[i].attributes), cases[i].kinds);
    // NORMAL stands for nothing set and is not a bit to look for: the folder sub was given it, but
    // reads as a plain folder without it.
    if (cases[i].set != FILE_ATTRIBUTE_NORMAL) {
      EXPECT_EQ(whole[i].attributes & cases[i].set, cases[i].set) << "the whole attributes keep what was set";
    }
    EXPECT_EQ(kinds[i].size, whole[i].size);
    EXPECT_EQ(time::ToTicks(kinds[i].lastWriteTime), time::ToTicks(whole[i].lastWriteTime));
    EXPECT_EQ(time::ToTicks(kinds[i].creationTime), time::ToTicks(whole[i].creationTime));
  }
  // An exact name is looked up the same way.
  ASSERT_EQ(FindEntryKinds(InScratch(u"kinds\\hiddenReadOnly"), &kinds), ERROR_SUCCESS);
  ASSERT_EQ(kinds.size(), 1u);
  EXPECT_EQ(kinds[0].attributes, FILE_ATTRIBUTE_READONLY);
}

// When no kept bit is left the result is NORMAL, not 0. A folder loses its read-only bit because
// that is a stored attribute, while a file's shows in its permissions.
TEST(KindAttributes, KeepTheFolderLinkAndAFilesReadOnlyBits) {
  EXPECT_EQ(KindAttributes(FILE_ATTRIBUTE_NORMAL), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(KindAttributes(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(KindAttributes(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN), FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(KindAttributes(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN),
            FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(KindAttributes(FILE_ATTRIBUTE_REPARSE_POINT), FILE_ATTRIBUTE_REPARSE_POINT);
}

// Linux refuses to change the extended attributes of a file its owner cannot write, except for
// root: so this runs as an ordinary user, in a child process when the tests run as root.
TEST_F(Attributes, AReadOnlyFileKeepsItsOtherAttributesForAnOrdinaryUser) {
  if (!KeepsXattrs()) GTEST_SKIP() << "no user extended attributes here";
  // The ordinary user must be able to pass through the parent folder and create a file in the
  // scratch folder, both of which may belong to root.
  fs::permissions(Scratch().parent_path(), fs::perms::all, fs::perm_options::add);
  fs::permissions(Scratch(), fs::perms::all);
  const std::u16string file = InScratch(u"contract.txt");
  const DWORD wanted = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_ARCHIVE;
  // The outcome is a number and not an expectation, because a failure recorded in the forked child
  // would not reach the parent's test result. The exit status carries it across.
  auto createAndCheck = [&]() -> int {
    File created;
    if (File::CreateAlways(file, wanted, &created) != ERROR_SUCCESS) return 2;
    created.Close();
    DWORD attributes = 0;
    if (GetFileAttributes(file, &attributes) != ERROR_SUCCESS) return 3;
    return attributes == wanted ? 0 : 4;
  };
  if (geteuid() != 0) {
    EXPECT_EQ(createAndCheck(), 0);
    return;
  }
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The group is changed first: once the user is no longer root, the process may not change it.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(1);
    // _exit ends the child at once, without running the exit handlers or flushing the output
    // buffers it copied from the parent.
    _exit(createAndCheck());
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1 no ordinary user, 2 not created, 3 not read, 4 attributes lost";
}

TEST_F(Attributes, DosAttribWrittenBySambaOrWineIsRead) {
  if (!KeepsXattrs()) GTEST_SKIP() << "no user extended attributes here";
  WriteHost(Scratch() / "wine", "x");
  WriteHost(Scratch() / "samba", "x");
  // The capital X and the length of 3, with no closing NUL, check that the reader accepts either
  // case of the prefix and goes by the value's length.
  ASSERT_EQ(setxattr((Scratch() / "wine").c_str(), "user.DOSATTRIB", "0X2", 3, 0), 0);
  // Samba: the text, its NUL, then a binary record.
  const char samba[] = {'0', 'x', '2', '0', '\0', 4, 0, 4, 0, 0x11, 0};
  // sizeof passes all 11 bytes, including the NUL inside. The reader must stop at that NUL and
  // take 0x20, which is archive.
  ASSERT_EQ(setxattr((Scratch() / "samba").c_str(), "user.DOSATTRIB", samba, sizeof samba, 0), 0);
  EXPECT_EQ(AttributesOf(u"wine"), FILE_ATTRIBUTE_HIDDEN);
  EXPECT_EQ(AttributesOf(u"samba"), FILE_ATTRIBUTE_ARCHIVE);
}

TEST_F(Attributes, FoldersCarryTheFolderBitAndStayWritableWhenReadOnly) {
  ASSERT_EQ(CreateDirectory(InScratch(u"dir")), ERROR_SUCCESS);
  EXPECT_EQ(AttributesOf(u"dir"), FILE_ATTRIBUTE_DIRECTORY);
  // The folder bit comes from the entry itself and is checked before the skip; what follows needs
  // the extended attribute.
  if (!KeepsXattrs()) GTEST_SKIP() << "no user extended attributes here";
  ASSERT_EQ(SetFileAttributes(InScratch(u"dir"), FILE_ATTRIBUTE_HIDDEN), ERROR_SUCCESS);
  EXPECT_EQ(AttributesOf(u"dir"), FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN);
  {
    ASSERT_EQ(SetFileAttributes(InScratch(u"dir"), FILE_ATTRIBUTE_READONLY), ERROR_SUCCESS);
    EXPECT_EQ(AttributesOf(u"dir"), FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY);
    // On the host, a folder without its write bit would refuse new entries. Root could create the
    // file below even then, so the permission is checked by itself.
    EXPECT_NE(fs::status(Scratch() / "dir").permissions() & fs::perms::owner_write, fs::perms::none);
    File file;
    EXPECT_EQ(File::CreateAlways(InScratch(u"dir\\inside"), 0, &file), ERROR_SUCCESS);
  }
}

TEST_F(Attributes, CreateAlwaysGivesTheNewFileItsAttributes) {
  File file;
  ASSERT_EQ(File::CreateAlways(InScratch(u"ro"), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE, &file),
            ERROR_SUCCESS);
  const std::uint8_t bytes[] = {'a', 'b', 'c'};
  // The host checks permission when a file is opened, so a handle already open for writing goes on
  // working after the write bits are cleared.
  EXPECT_EQ(file.Write(bytes), ERROR_SUCCESS) << "the creating handle may write a read-only file";
  EXPECT_EQ(file.Close(), ERROR_SUCCESS);
  EXPECT_EQ(ReadHost(Scratch() / "ro"), "abc");
  // Without extended attributes the creation still succeeds: archive is dropped and read-only
  // stays, because it is kept in the permissions.
  const DWORD expected = KeepsXattrs() ? FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE : FILE_ATTRIBUTE_READONLY;
  EXPECT_EQ(AttributesOf(u"ro"), expected);
}

TEST_F(Attributes, TimesRoundTripToTheTick) {
  WriteHost(Scratch() / "f", "x");
  // A tick is 100 nanoseconds. The last seven digits are a fraction of a second, here 0.1234567,
  // so a time kept only to the microsecond would lose the final 7 and fail.
  const FILETIME written = time::FromTicks(132'000'000'001'234'567ull);
  const FILETIME accessed = time::FromTicks(133'000'000'007'654'321ull);
  ASSERT_EQ(SetFileTimes(InScratch(u"F"), nullptr, &accessed, &written), ERROR_SUCCESS);
  FindData info;
  ASSERT_EQ(GetFileInfo(InScratch(u"f"), &info), ERROR_SUCCESS);
  EXPECT_EQ(info.lastWriteTime, written);
  EXPECT_EQ(info.lastAccessTime, accessed);

  // A zero FILETIME leaves that time alone, as SetFileTime does.
  const FILETIME zero{};
  const FILETIME later = time::FromTicks(134'000'000'000'000'000ull);
  ASSERT_EQ(SetFileTimes(InScratch(u"f"), nullptr, &zero, &later), ERROR_SUCCESS);
  ASSERT_EQ(GetFileInfo(InScratch(u"f"), &info), ERROR_SUCCESS);
  EXPECT_EQ(info.lastWriteTime, later);
  EXPECT_EQ(info.lastAccessTime, accessed);

  File file;
  ASSERT_EQ(File::OpenExisting(InScratch(u"f"), &file), ERROR_SUCCESS);
  FILETIME lastWrite{}, lastAccess{}, creation{};
  ASSERT_EQ(file.GetTimes(&creation, &lastAccess, &lastWrite), ERROR_SUCCESS);
  EXPECT_EQ(lastWrite, later);
  // The test never sets a creation time, so it can ask only that the open file reports one.
  EXPECT_NE(time::ToTicks(creation), 0u);
}

TEST_F(Attributes, OpenFileSetsItsOwnTimes) {
  File file;
  ASSERT_EQ(File::CreateAlways(InScratch(u"new"), FILE_ATTRIBUTE_NORMAL, &file), ERROR_SUCCESS);
  const std::uint8_t bytes[] = {1, 2, 3, 4};
  ASSERT_EQ(file.Write(bytes), ERROR_SUCCESS);
  const FILETIME handsetTime = time::FromTicks(130'000'000'000'000'000ull);
  // The times are set after the write, since writing moves the last-write time itself.
  ASSERT_EQ(file.SetTimes(&handsetTime, &handsetTime, &handsetTime), ERROR_SUCCESS);
  std::uint64_t size = 0;
  ASSERT_EQ(file.Size(&size), ERROR_SUCCESS);
  EXPECT_EQ(size, 4u);
  ASSERT_EQ(file.Close(), ERROR_SUCCESS);
  FindData info;
  ASSERT_EQ(GetFileInfo(InScratch(u"new"), &info), ERROR_SUCCESS);
  EXPECT_EQ(info.lastWriteTime, handsetTime) << "closing does not touch the time set before";
  EXPECT_EQ(info.size, 4u);
}

}  // namespace
}  // namespace dab::files::test
