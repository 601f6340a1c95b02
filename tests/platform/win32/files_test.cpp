// The files layer on kernel32: the Windows results the engine relies on, and the places where
// the system (and Wine) would otherwise give others.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/files/data_folder_hold.h"
#include "platform/files/pc_files.h"
#include "test_support/temp_home.h"

namespace dab::files {
namespace {

// Each test gets a fresh folder of its own in `dir_`, and the helpers below take names relative to
// it. They go through the same layer the tests check, so its Windows error codes reach the tests
// unchanged.
class Win32Files : public ::testing::Test {
 protected:
  std::u16string Path(std::u16string_view name = {}) const {
    // The wide string is copied unit by unit, which is exact because wchar_t and char16_t are both
    // 16 bits wide on Windows. An empty name gives the folder itself, with no backslash at its
    // end.
    const std::wstring folder = dir_.path().wstring();
    std::u16string path(folder.begin(), folder.end());
    if (!name.empty()) path += u'\\' + std::u16string(name);
    return path;
  }
  // A failed ASSERT here leaves only this helper: the test is marked as failed but runs on. A
  // read-only attribute does not hinder the write, since Windows applies it to later opens and not
  // to the handle that made the file.
  void Write(std::u16string_view name, std::string_view bytes, DWORD attributes = FILE_ATTRIBUTE_NORMAL) {
    File file;
    ASSERT_EQ(File::CreateAlways(Path(name), attributes, &file), ERROR_SUCCESS);
    ASSERT_EQ(file.Write({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}), ERROR_SUCCESS);
    ASSERT_EQ(file.Close(), ERROR_SUCCESS);
  }
  std::string Read(std::u16string_view name) {
    File file;
    // The marker keeps a file that cannot be opened apart from an empty one, which gives "". One
    // read of at most 4096 bytes is enough for the short texts used here.
    if (File::OpenExisting(Path(name), &file) != ERROR_SUCCESS) return "<missing>";
    std::string bytes(4096, '\0');
    std::size_t got = 0;
    file.Read({reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()}, &got);
    bytes.resize(got);
    return bytes;
  }
  std::vector<std::u16string> Names(std::u16string_view pattern) {
    std::vector<FindData> found;
    std::vector<std::u16string> names;
    // An error becomes an empty list, so a test that needs the code itself calls FindFiles
    // directly. The order is kept as found, because the tests compare it.
    if (FindFiles(Path(pattern), &found) != ERROR_SUCCESS) return names;
    for (const auto& entry : found) names.push_back(entry.name);
    return names;
  }
  dab::test::TempDir dir_{"dabackup-win32"};
};

TEST_F(Win32Files, FindFilesMatchesLongNamesOnlyInNameOrder) {
  // Each of these has a generated short name ("REPORT~1.DOC", ...) that "*.doc" would match.
  Write(u"report.docx", "1");
  Write(u"Beta.doc", "2");
  Write(u"alpha.doc", "3");
  Write(u"archive.documents", "4");
  // The order ignores case: by code unit "Beta.doc" would come first, since 'B' is 0x42 and 'a' is
  // 0x61.
  EXPECT_EQ(Names(u"*.doc"), (std::vector<std::u16string>{u"alpha.doc", u"Beta.doc"}));
  EXPECT_EQ(Names(u"*.*").size(), 4u);
  std::vector<FindData> found;
  // No match in a folder that exists and a folder that does not exist are told apart by their
  // codes.
  EXPECT_EQ(FindFiles(Path(u"*.xls"), &found), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(FindFiles(Path(u"missing\\*.*"), &found), ERROR_PATH_NOT_FOUND);
}

TEST_F(Win32Files, CreateAlwaysReplacesAHiddenFileWithExactlyTheAttributesGiven) {
  Write(u"hidden.txt", "old", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  DWORD attributes = 0;
  ASSERT_EQ(GetFileAttributes(Path(u"hidden.txt"), &attributes), ERROR_SUCCESS);
  EXPECT_EQ(attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
  // The system's own CREATE_ALWAYS refuses a hidden or system file when the call does not name
  // those attributes. The layer has to replace it all the same.
  Write(u"hidden.txt", "new", FILE_ATTRIBUTE_NORMAL);
  ASSERT_EQ(GetFileAttributes(Path(u"hidden.txt"), &attributes), ERROR_SUCCESS);
  EXPECT_EQ(attributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_READONLY), 0u);
  EXPECT_EQ(Read(u"hidden.txt"), "new");
}

TEST_F(Win32Files, ReadOnlyAndFolderTargetsAreRefusedAndKeptAsTheyWere) {
  Write(u"source", "new");
  Write(u"locked", "old", FILE_ATTRIBUTE_READONLY);
  ASSERT_EQ(CreateDirectory(Path(u"folder")), ERROR_SUCCESS);
  EXPECT_EQ(CopyFile(Path(u"source"), Path(u"locked"), false), ERROR_ACCESS_DENIED);
  // A refused move must leave its source too, which the listing at the end shows by "source".
  EXPECT_EQ(MoveFileReplace(Path(u"source"), Path(u"locked")), ERROR_ACCESS_DENIED);
  EXPECT_EQ(CopyFile(Path(u"source"), Path(u"folder"), false), ERROR_ACCESS_DENIED);
  EXPECT_EQ(DeleteFile(Path(u"locked")), ERROR_ACCESS_DENIED);
  EXPECT_EQ(Read(u"locked"), "old");
  File file;
  EXPECT_EQ(File::CreateAlways(Path(u"locked"), FILE_ATTRIBUTE_NORMAL, &file), ERROR_ACCESS_DENIED);
  EXPECT_EQ(File::OpenExisting(Path(u"folder"), &file), ERROR_ACCESS_DENIED);
  // Nothing of the refused copies is left beside the targets.
  EXPECT_EQ(Names(u"*.*"), (std::vector<std::u16string>{u"folder", u"locked", u"source"}));
}

TEST_F(Win32Files, CopyKeepsContentsAndTimesAndFailIfExistsRefusesATarget) {
  Write(u"a", "contents");
  // A set time, not the current one, so that two files made at nearly the same moment cannot pass
  // for a kept time.
  const FILETIME when = time::FromTicks(133'000'000'000'000'000ull);
  ASSERT_EQ(SetFileTimes(Path(u"a"), nullptr, nullptr, &when), ERROR_SUCCESS);
  ASSERT_EQ(CopyFile(Path(u"a"), Path(u"b"), true), ERROR_SUCCESS);
  EXPECT_EQ(Read(u"b"), "contents");
  FindData info;
  ASSERT_EQ(GetFileInfo(Path(u"b"), &info), ERROR_SUCCESS);
  EXPECT_EQ(info.lastWriteTime, when);
  EXPECT_EQ(info.size, 8u);
  EXPECT_EQ(CopyFile(Path(u"a"), Path(u"b"), true), ERROR_FILE_EXISTS);
}

TEST_F(Win32Files, RenamingToAnotherCaseChangesTheNameAndInfoGivesTheNameOnDisk) {
  Write(u"name.txt", "x");
  // Both paths name the same file here, so a replace that first deleted its target would lose the
  // contents.
  ASSERT_EQ(MoveFileReplace(Path(u"name.txt"), Path(u"NAME.TXT")), ERROR_SUCCESS);
  FindData info;
  // The third spelling shows that the name comes from the disk and not from the argument.
  ASSERT_EQ(GetFileInfo(Path(u"Name.Txt"), &info), ERROR_SUCCESS);
  EXPECT_EQ(info.name, u"NAME.TXT");
}

TEST_F(Win32Files, FoldersGiveTheResultsOfWindows) {
  EXPECT_EQ(CreateDirectory(Path(u"a")), ERROR_SUCCESS);
  EXPECT_EQ(CreateDirectory(Path(u"a")), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(CreateDirectory(Path(u"missing\\b")), ERROR_PATH_NOT_FOUND);
  Write(u"a\\file", "x");
  EXPECT_EQ(RemoveDirectory(Path(u"a")), ERROR_DIR_NOT_EMPTY);
  // The wrong kind of target has its own codes: ERROR_DIRECTORY for removing a file as a folder,
  // ERROR_ACCESS_DENIED for deleting a folder as a file.
  EXPECT_EQ(RemoveDirectory(Path(u"a\\file")), ERROR_DIRECTORY);
  EXPECT_EQ(DeleteFile(Path(u"a")), ERROR_ACCESS_DENIED);
  // "." and ".." are resolved in the text.
  EXPECT_EQ(Read(u"a\\.\\..\\a\\file"), "x");
}

TEST_F(Win32Files, ADataFolderIsHeldByOneTakerAtATimeAndTheRefusedOneLearnsTheHolder) {
  DataFolderHold first, second;
  ASSERT_EQ(first.Take(Path(u"data"), DataFolderHold::Missing::kMake), ERROR_SUCCESS);
  // Both holds live in this process, so the lock has to keep out a second taker in the same
  // process as well.
  EXPECT_EQ(second.Take(Path(u"data"), DataFolderHold::Missing::kMake), ERROR_LOCK_VIOLATION);
  EXPECT_NE(second.Holder(), 0u);
  first.Release();
  // kRefuse succeeds because the first Take made the folder and Release left it there.
  EXPECT_EQ(second.Take(Path(u"data"), DataFolderHold::Missing::kRefuse), ERROR_SUCCESS);
}

TEST_F(Win32Files, TemporaryNamesAreValidWindowsNames) {
  const std::u16string name = std::u16string(kTemporaryNamePrefix) + u"partial";
  Write(name, "x");
  // The folder holds just this one file, so the first name found is the temporary one; at()
  // throws, and so fails the test, if the list is empty.
  EXPECT_TRUE(IsTemporaryName(Names(u"*.*").at(0)));
}

}  // namespace
}  // namespace dab::files
