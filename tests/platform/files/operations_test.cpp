// Creating, opening, deleting and moving PC files and folders, with the refusals Windows makes.

#include <gtest/gtest.h>

#include <functional>

#include "files_fixture.h"

namespace dab::files::test {
namespace {

namespace fs = std::filesystem;

// Runs the create, open, delete and move calls on a small tree with a full folder, an empty one
// and a read-only file. Calls use PC paths, often in another case than on disk, and the outcome is
// checked through host paths, where the exact spelling counts. Refusals are checked twice: by
// their error code and by what is still there afterwards.
class Operations : public FilesTest {
 protected:
  void SetUp() override {
    fs::create_directories(Scratch() / "full" / "sub");
    fs::create_directories(Scratch() / "empty");
    WriteHost(Scratch() / "full" / "a.txt", "a");
    WriteHost(Scratch() / "ro.txt", "read-only");
    // Comes after the write, since the file is to be read-only from here on.
    ASSERT_EQ(SetFileAttributes(InScratch(u"ro.txt"), FILE_ATTRIBUTE_READONLY), ERROR_SUCCESS);
  }
};

TEST_F(Operations, WindowsRefusalsAndNotFoundErrors) {
  struct Case {
    const char* what;
    std::function<DWORD()> call;
    DWORD error;
  };
  File file;
  // A missing last part gives ERROR_FILE_NOT_FOUND, a missing folder on the way
  // ERROR_PATH_NOT_FOUND. A file used as a folder, as in full\a.txt\x, counts as the latter.
  const Case cases[] = {
      {"open a folder", [&] { return File::OpenExisting(InScratch(u"full"), &file); }, ERROR_ACCESS_DENIED},
      {"replace a folder", [&] { return File::CreateAlways(InScratch(u"EMPTY"), 0, &file); }, ERROR_ACCESS_DENIED},
      {"replace a read-only file", [&] { return File::CreateAlways(InScratch(u"ro.txt"), 0, &file); },
       ERROR_ACCESS_DENIED},
      {"delete a read-only file", [&] { return DeleteFile(InScratch(u"RO.TXT")); }, ERROR_ACCESS_DENIED},
      {"delete a folder", [&] { return DeleteFile(InScratch(u"empty")); }, ERROR_ACCESS_DENIED},
      {"remove a full folder", [&] { return RemoveDirectory(InScratch(u"full")); }, ERROR_DIR_NOT_EMPTY},
      {"remove a file as a folder", [&] { return RemoveDirectory(InScratch(u"full\\a.txt")); }, ERROR_DIRECTORY},
      {"create an existing folder", [&] { return CreateDirectory(InScratch(u"Full")); }, ERROR_ALREADY_EXISTS},
      {"create a folder over a file", [&] { return CreateDirectory(InScratch(u"ro.txt")); }, ERROR_ALREADY_EXISTS},
      {"open a missing file", [&] { return File::OpenExisting(InScratch(u"full\\none"), &file); },
       ERROR_FILE_NOT_FOUND},
      {"open in a missing folder", [&] { return File::OpenExisting(InScratch(u"none\\a.txt"), &file); },
       ERROR_PATH_NOT_FOUND},
      {"open below a file", [&] { return File::OpenExisting(InScratch(u"full\\a.txt\\x"), &file); },
       ERROR_PATH_NOT_FOUND},
      {"create in a missing folder", [&] { return File::CreateAlways(InScratch(u"none\\new"), 0, &file); },
       ERROR_PATH_NOT_FOUND},
      {"delete a missing file", [&] { return DeleteFile(InScratch(u"none.txt")); }, ERROR_FILE_NOT_FOUND},
      {"remove a missing folder", [&] { return RemoveDirectory(InScratch(u"none")); }, ERROR_FILE_NOT_FOUND},
      {"create a folder in a missing one", [&] { return CreateDirectory(InScratch(u"none\\new")); },
       ERROR_PATH_NOT_FOUND},
      {"attributes of a missing file", [&] { DWORD a = 0; return GetFileAttributes(InScratch(u"none"), &a); },
       ERROR_FILE_NOT_FOUND},
  };
  for (const Case& c : cases) EXPECT_EQ(c.call(), c.error) << c.what;
  // The table tried to replace and delete these, so they must have survived with their contents.
  EXPECT_TRUE(fs::exists(Scratch() / "ro.txt"));
  EXPECT_EQ(ReadHost(Scratch() / "ro.txt"), "read-only");
  EXPECT_TRUE(fs::exists(Scratch() / "full" / "a.txt"));
}

TEST_F(Operations, ReadOnlyFolderIsRemovedOnlyOnceCleared) {
  ASSERT_EQ(SetFileAttributes(InScratch(u"empty"), FILE_ATTRIBUTE_READONLY), ERROR_SUCCESS);
  if (fs::status(Scratch() / "empty").permissions() == fs::perms::unknown) GTEST_SKIP();
  DWORD attributes = 0;
  ASSERT_EQ(GetFileAttributes(InScratch(u"empty"), &attributes), ERROR_SUCCESS);
  // Where the attribute cannot be recorded there is nothing to refuse the removal, so the test is
  // skipped rather than failed.
  if (!(attributes & FILE_ATTRIBUTE_READONLY)) GTEST_SKIP() << "no extended attributes to record it";
  EXPECT_EQ(RemoveDirectory(InScratch(u"empty")), ERROR_ACCESS_DENIED);
  // Setting the normal attribute clears read-only, after which the same removal succeeds.
  ASSERT_EQ(SetFileAttributes(InScratch(u"empty"), FILE_ATTRIBUTE_NORMAL), ERROR_SUCCESS);
  EXPECT_EQ(RemoveDirectory(InScratch(u"empty")), ERROR_SUCCESS);
  EXPECT_FALSE(fs::exists(Scratch() / "empty"));
}

TEST_F(Operations, InvalidUtf16NameIsRefusedAndNothingIsCreated) {
  const std::u16string bad = InScratch(u"empty\\bad") + std::u16string(1, char16_t(0xDC00)) + u".txt";
  File file;
  EXPECT_EQ(File::CreateAlways(bad, 0, &file), ERROR_INVALID_NAME);
  EXPECT_EQ(CreateDirectory(bad), ERROR_INVALID_NAME);
  EXPECT_EQ(CopyFile(InScratch(u"full\\a.txt"), bad, false), ERROR_INVALID_NAME);
  // The refusal must come before anything is made, so no file or folder under an altered name may
  // appear.
  EXPECT_TRUE(fs::is_empty(Scratch() / "empty"));
}

TEST_F(Operations, UnicodeNamesAreUtf8OnDisk) {
  File file;
  ASSERT_EQ(File::CreateAlways(InScratch(u"empty\\Grüße 日本.txt"), 0, &file), ERROR_SUCCESS);
  EXPECT_TRUE(fs::exists(Scratch() / "empty" / u8"Grüße 日本.txt"));
  // Case is matched character by character: ü equals Ü, but ß does not expand to two letters. The
  // next call keeps the ß and finds the file.
  EXPECT_EQ(DeleteFile(InScratch(u"EMPTY\\GRÜSSE 日本.TXT")), ERROR_FILE_NOT_FOUND) << "ß is not SS";
  EXPECT_EQ(DeleteFile(InScratch(u"EMPTY\\GRÜßE 日本.TXT")), ERROR_SUCCESS);
  EXPECT_TRUE(fs::is_empty(Scratch() / "empty"));
}

TEST_F(Operations, CreateAlwaysTruncatesAnExistingFileUnderItsOwnName) {
  File file;
  // Finds a.txt by another spelling and empties it. The name on disk stays, so no A.TXT may appear
  // beside it.
  ASSERT_EQ(File::CreateAlways(InScratch(u"FULL\\A.TXT"), 0, &file), ERROR_SUCCESS);
  const std::uint8_t bytes[] = {'n', 'e', 'w'};
  ASSERT_EQ(file.Write(bytes), ERROR_SUCCESS);
  ASSERT_EQ(file.Close(), ERROR_SUCCESS);
  EXPECT_EQ(ReadHost(Scratch() / "full" / "a.txt"), "new");
  EXPECT_FALSE(fs::exists(Scratch() / "full" / "A.TXT"));

  // The same File object is used again after Close, now for reading.
  ASSERT_EQ(File::OpenExisting(InScratch(u"full\\a.txt"), &file), ERROR_SUCCESS);
  std::uint8_t buffer[8] = {};
  std::size_t read = 0;
  ASSERT_EQ(file.Read(buffer, &read), ERROR_SUCCESS);
  EXPECT_EQ(read, 3u);
  // The first read returned all 3 bytes although the buffer has room for 8. At the end of the file
  // a read still succeeds and reports 0 bytes, so callers must test the count, not the error.
  ASSERT_EQ(file.Read(buffer, &read), ERROR_SUCCESS);
  EXPECT_EQ(read, 0u) << "end of file";
  // A File that was never opened refuses the write.
  EXPECT_EQ(File().Write(bytes), ERROR_INVALID_HANDLE);
}

TEST_F(Operations, FoldersAreCreatedAndRemoved) {
  ASSERT_EQ(CreateDirectory(InScratch(u"new")), ERROR_SUCCESS);
  EXPECT_TRUE(fs::is_directory(Scratch() / "new"));
  // The parent is found as new despite the capitals, while the new folder keeps the spelling
  // given, Inner.
  ASSERT_EQ(CreateDirectory(InScratch(u"NEW\\Inner\\")), ERROR_SUCCESS) << "a trailing backslash is fine";
  EXPECT_TRUE(fs::is_directory(Scratch() / "new" / "Inner"));
  // The inner folder has to go first, as a folder with entries is refused with
  // ERROR_DIR_NOT_EMPTY.
  EXPECT_EQ(RemoveDirectory(InScratch(u"new\\inner")), ERROR_SUCCESS);
  EXPECT_EQ(RemoveDirectory(InScratch(u"new")), ERROR_SUCCESS);
  EXPECT_FALSE(fs::exists(Scratch() / "new"));
}

TEST_F(Operations, MoveReplacesAndRenamesCase) {
  WriteHost(Scratch() / "full" / "b.txt", "b");
  // The target exists as a.txt, so its contents are replaced and its spelling on disk is kept, not
  // the A.txt asked for.
  ASSERT_EQ(MoveFileReplace(InScratch(u"full\\B.TXT"), InScratch(u"full\\A.txt")), ERROR_SUCCESS);
  EXPECT_EQ(ReadHost(Scratch() / "full" / "a.txt"), "b");
  EXPECT_FALSE(fs::exists(Scratch() / "full" / "b.txt"));

  ASSERT_EQ(MoveFileReplace(InScratch(u"full\\a.txt"), InScratch(u"full\\Renamed.TXT")), ERROR_SUCCESS);
  // Source and target are the same file here when case is ignored. Unlike the replacement above,
  // this move must take the new spelling, and it must not delete the file as its own target.
  ASSERT_EQ(MoveFileReplace(InScratch(u"full\\renamed.txt"), InScratch(u"full\\RENAMED.txt")), ERROR_SUCCESS);
  EXPECT_TRUE(fs::exists(Scratch() / "full" / "RENAMED.txt"));
  EXPECT_FALSE(fs::exists(Scratch() / "full" / "Renamed.TXT"));

  // Replacing stops at a read-only file and at a folder, with the same error for both.
  EXPECT_EQ(MoveFileReplace(InScratch(u"full\\RENAMED.txt"), InScratch(u"ro.txt")), ERROR_ACCESS_DENIED);
  EXPECT_EQ(MoveFileReplace(InScratch(u"full\\RENAMED.txt"), InScratch(u"empty")), ERROR_ACCESS_DENIED);
  EXPECT_EQ(MoveFileReplace(InScratch(u"full\\none"), InScratch(u"x")), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(ReadHost(Scratch() / "ro.txt"), "read-only");
}

}  // namespace
}  // namespace dab::files::test
