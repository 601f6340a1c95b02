// A confined folder: no operation reads, writes, copies, renames or enters a symbolic link
// below it, and deleting a link removes the link alone. Outside it, links are followed.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>

#include "files_fixture.h"

namespace dab::files::test {
namespace {

namespace fs = std::filesystem;

// Builds a tree outside and a data folder whose links point at it, confines the data folder and
// runs file calls against the links. The calls under test take PC paths from InScratch, while
// building and checking go through host paths and std::filesystem, which do not pass through the
// confinement. SetUp lays out the links before it calls Confine, and confined_ then holds the
// confinement until the test ends or releases it. Tests that try to change something through a
// link call ExpectOutsideUntouched, which compares the outside tree with what SetUp wrote.
class Confined : public FilesTest {
 protected:
  void SetUp() override {
    // Outside: a file and a folder that links inside point at.
    fs::create_directories(Scratch() / "outside" / "folder");
    WriteHost(Scratch() / "outside" / "secret.txt", "secret");
    WriteHost(Scratch() / "outside" / "folder" / "kept.txt", "kept");
    // Set explicitly so that the later permission check does not depend on the umask. A read-only
    // attribute carried through the link would show up as a change here.
    fs::permissions(Scratch() / "outside" / "secret.txt", fs::perms::owner_read | fs::perms::owner_write);
    // Inside: the data folder with a file, a link to the file and a link to the folder, and
    // one that leads nowhere.
    fs::create_directories(Scratch() / "data" / "real");
    WriteHost(Scratch() / "data" / "real" / "own.txt", "own");
    fs::create_symlink(Scratch() / "outside" / "secret.txt", Scratch() / "data" / "file-link");
    fs::create_symlink(Scratch() / "outside" / "folder", Scratch() / "data" / "folder-link");
    // The target is never created, so a create call that followed this link would make it, and
    // ExpectOutsideUntouched looks for exactly that.
    fs::create_symlink(Scratch() / "nowhere", Scratch() / "data" / "dangling");
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a
    // folder that was not confined.
    ASSERT_EQ(ConfinedFolder::Confine(InScratch(u"data"), &confined_), ERROR_SUCCESS);
  }

  void ExpectOutsideUntouched() {
    EXPECT_EQ(ReadHost(Scratch() / "outside" / "secret.txt"), "secret");
    EXPECT_EQ(fs::status(Scratch() / "outside" / "secret.txt").permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(ReadHost(Scratch() / "outside" / "folder" / "kept.txt"), "kept");
    // Counts entries at all depths: secret.txt, folder and folder/kept.txt give 3. A test that
    // adds something outside must remove it before this check.
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto& item : fs::recursive_directory_iterator(Scratch() / "outside")) ++entries;
    EXPECT_EQ(entries, 3u);
    EXPECT_FALSE(fs::exists(Scratch() / "nowhere"));
  }

  // A member of the derived class, so it is destroyed before the scratch folder and temporary home
  // held by FilesTest.
  ConfinedFolder confined_;
};

TEST_F(Confined, LinksAreDescribedByThemselves) {
  DWORD attributes = 0;
  // The upper-case spelling must find file-link and still see it as a link: matching without
  // regard to case does not bypass the check.
  EXPECT_EQ(GetFileAttributes(InScratch(u"data\\FILE-LINK"), &attributes), ERROR_SUCCESS);
  // Compared for equality rather than by bit, so an attribute taken from the target, such as the
  // folder bit, fails the test.
  EXPECT_EQ(attributes, FILE_ATTRIBUTE_REPARSE_POINT);
  EXPECT_EQ(GetFileAttributes(InScratch(u"data\\folder-link"), &attributes), ERROR_SUCCESS);
  EXPECT_EQ(attributes, FILE_ATTRIBUTE_REPARSE_POINT) << "a linked folder is not a folder here";

  FindData info;
  ASSERT_EQ(GetFileInfo(InScratch(u"data\\file-link"), &info), ERROR_SUCCESS);
  EXPECT_EQ(info.attributes, FILE_ATTRIBUTE_REPARSE_POINT);
  // The target holds "secret", 6 bytes, so a size of 6 would mean that the link had been followed.
  EXPECT_NE(info.size, 6u) << "the size of the link's target";

  std::vector<FindData> found;
  ASSERT_EQ(FindFiles(InScratch(u"data\\*.*"), &found), ERROR_SUCCESS);
  // A map makes the comparison independent of listing order. The dangling link must be listed too,
  // although its target cannot be looked at.
  std::map<std::u16string, DWORD> listed;
  for (const FindData& item : found) listed[item.name] = item.attributes;
  EXPECT_EQ(listed, (std::map<std::u16string, DWORD>{{u"dangling", FILE_ATTRIBUTE_REPARSE_POINT},
                                                     {u"file-link", FILE_ATTRIBUTE_REPARSE_POINT},
                                                     {u"folder-link", FILE_ATTRIBUTE_REPARSE_POINT},
                                                     {u"real", FILE_ATTRIBUTE_DIRECTORY}}));
}

TEST_F(Confined, NothingReadsWritesOrEntersALink) {
  struct Case {
    const char* what;
    std::function<DWORD()> call;
  };
  // The lambdas below capture these by reference, so they must be declared before the table and
  // outlive it.
  File file;
  const FILETIME when = time::FromTicks(132000000000000000ull);
  std::vector<FindData> found;
  // The links stand in two places: as the last part of a path, and as a folder on the way to it.
  // For copies, both the source and the target side are tried.
  const Case cases[] = {
      {"open a file link", [&] { return File::OpenExisting(InScratch(u"data\\file-link"), &file); }},
      {"write over a file link", [&] { return File::CreateAlways(InScratch(u"data\\file-link"), 0, &file); }},
      {"write over a dangling link", [&] { return File::CreateAlways(InScratch(u"data\\dangling"), 0, &file); }},
      {"create a file in a linked folder",
       [&] { return File::CreateAlways(InScratch(u"data\\folder-link\\new.txt"), 0, &file); }},
      {"open a file in a linked folder",
       [&] { return File::OpenExisting(InScratch(u"data\\folder-link\\kept.txt"), &file); }},
      {"copy from a link", [&] { return CopyFile(InScratch(u"data\\file-link"), InScratch(u"data\\copy.txt"), false); }},
      {"copy over a link", [&] { return CopyFile(InScratch(u"data\\real\\own.txt"), InScratch(u"data\\file-link"), false); }},
      {"copy into a linked folder",
       [&] { return CopyFile(InScratch(u"data\\real\\own.txt"), InScratch(u"data\\folder-link\\kept.txt"), false); }},
      {"rename a link away", [&] { return MoveFileReplace(InScratch(u"data\\file-link"), InScratch(u"data\\moved")); }},
      {"set a link's attributes", [&] { return SetFileAttributes(InScratch(u"data\\file-link"), FILE_ATTRIBUTE_READONLY); }},
      {"set a link's times", [&] { return SetFileTimes(InScratch(u"data\\file-link"), nullptr, nullptr, &when); }},
      {"list a linked folder", [&] { return FindFiles(InScratch(u"data\\folder-link\\*.*"), &found); }},
      {"make a folder in a linked folder", [&] { return CreateDirectory(InScratch(u"data\\folder-link\\new")); }},
      {"delete a file in a linked folder", [&] { return DeleteFile(InScratch(u"data\\folder-link\\kept.txt")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.call(), ERROR_STOPPED_ON_SYMLINK);
    // One File serves all cases, so it is checked after each call: a refused open or create must
    // not leave it open.
    EXPECT_FALSE(file.IsOpen());
  }
  // Kept out of the table because its error differs. The link itself is removed with DeleteFile,
  // as the next test does.
  EXPECT_EQ(RemoveDirectory(InScratch(u"data\\folder-link")), ERROR_DIRECTORY) << "a link is not a folder";
  // A refused copy must not leave an empty target behind either.
  EXPECT_FALSE(fs::exists(Scratch() / "data" / "copy.txt"));
  ExpectOutsideUntouched();
}

TEST_F(Confined, DeletingALinkRemovesTheLinkAlone) {
  // DeleteFile takes the folder link as well, although it refuses a real folder with
  // ERROR_ACCESS_DENIED.
  for (const char16_t* name : {u"file-link", u"folder-link", u"dangling"}) {
    EXPECT_EQ(DeleteFile(InScratch(u"data\\") + name), ERROR_SUCCESS);
    // is_symlink looks at the entry itself. fs::exists would follow it and report the dangling
    // link as gone even if it were still there.
    EXPECT_FALSE(fs::is_symlink(Scratch() / "data" / text::ToUtf8Lossy(name)));
  }
  ExpectOutsideUntouched();
  // A link's place takes a new file of the folder's own.
  fs::create_symlink(Scratch() / "outside" / "secret.txt", Scratch() / "data" / "file-link");
  ASSERT_EQ(DeleteFile(InScratch(u"data\\file-link")), ERROR_SUCCESS);
  File file;
  // The same call on the same name is stopped while the link stands, so this success depends on
  // the deletion just before it.
  ASSERT_EQ(File::CreateAlways(InScratch(u"data\\file-link"), 0, &file), ERROR_SUCCESS);
  const std::uint8_t bytes[] = {'n', 'e', 'w'};
  ASSERT_EQ(file.Write(bytes), ERROR_SUCCESS);
  file.Close();
  EXPECT_EQ(ReadHost(Scratch() / "data" / "file-link"), "new");
  ExpectOutsideUntouched();
}

TEST_F(Confined, OwnFilesWorkAndTheFolderMayBeReachedThroughALink) {
  // The alias lies beside the data folder, not below it, so it is outside the confinement and may
  // be followed.
  fs::create_symlink(Scratch() / "data", Scratch() / "data-alias");
  ConfinedFolder throughLink;
  ASSERT_EQ(ConfinedFolder::Confine(InScratch(u"data-alias"), &throughLink), ERROR_SUCCESS);
  File file;
  ASSERT_EQ(File::OpenExisting(InScratch(u"data-alias\\real\\own.txt"), &file), ERROR_SUCCESS);
  // Source and target name the same folder by different routes, and both must resolve to it.
  EXPECT_EQ(CopyFile(InScratch(u"data-alias\\real\\own.txt"), InScratch(u"data\\real\\two.txt"), false), ERROR_SUCCESS);
  EXPECT_EQ(ReadHost(Scratch() / "data" / "real" / "two.txt"), "own");
  // Coming in through the alias does not lift the rule for links below the folder.
  EXPECT_EQ(File::OpenExisting(InScratch(u"data-alias\\folder-link\\kept.txt"), &file), ERROR_STOPPED_ON_SYMLINK);
}

TEST_F(Confined, OutsideAConfinedFolderLinksAreFollowed) {
  // Only the confinement ends here; the links stay as SetUp made them, so the different results
  // below come from the release alone.
  confined_.Release();
  DWORD attributes = 0;
  ASSERT_EQ(GetFileAttributes(InScratch(u"data\\folder-link"), &attributes), ERROR_SUCCESS);
  EXPECT_EQ(attributes & FILE_ATTRIBUTE_DIRECTORY, FILE_ATTRIBUTE_DIRECTORY);
  File file;
  EXPECT_EQ(File::OpenExisting(InScratch(u"data\\folder-link\\kept.txt"), &file), ERROR_SUCCESS);
}

// A file made in the confined folder is moved over its target without its path being looked up
// again; what stands under its name by then is looked at all the same, and a link there is not
// carried to the target. The same holds once its folder has been swapped for a link.
TEST_F(Confined, AFileMovedOverItsTargetIsTheOneMadeThere) {
  // Leaves the file closed, yet MoveOver is called on it afterwards, so the object must still know
  // what it made. A failed ASSERT in here returns from the lambda only, not from the test.
  const auto made = [&](const std::u16string& name, File* file) {
    ASSERT_EQ(File::CreateAlways(InScratch(u"data\\real\\" + name), 0, file), ERROR_SUCCESS);
    const std::string bytes = "new";
    ASSERT_EQ(file->Write({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}), ERROR_SUCCESS);
    ASSERT_EQ(file->Close(), ERROR_SUCCESS);
  };
  File file;
  made(u"partial", &file);
  ASSERT_EQ(file.MoveOver(InScratch(u"data\\real\\own.txt")), ERROR_SUCCESS);
  EXPECT_EQ(ReadHost(Scratch() / "data" / "real" / "own.txt"), "new");
  EXPECT_FALSE(fs::exists(Scratch() / "data" / "real" / "partial"));

  // A link put under the made file's name is not moved over the target.
  File second;
  made(u"partial", &second);
  // The made file is gone and a link has its name, so a plain rename of that name would put the
  // link at the target.
  fs::remove(Scratch() / "data" / "real" / "partial");
  fs::create_symlink(Scratch() / "outside" / "secret.txt", Scratch() / "data" / "real" / "partial");
  EXPECT_EQ(second.MoveOver(InScratch(u"data\\real\\own.txt")), ERROR_STOPPED_ON_SYMLINK);
  EXPECT_EQ(ReadHost(Scratch() / "data" / "real" / "own.txt"), "new");
  // symlink_status does not follow links, so this tells a regular own.txt from a link that had
  // been moved there.
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(Scratch() / "data" / "real" / "own.txt")) == false);
  // Clears the name for the next file, since CreateAlways would be stopped by the link.
  fs::remove(Scratch() / "data" / "real" / "partial");

  // The folder itself swapped for a link to one outside: the target is not reached through it.
  File third;
  made(u"partial", &third);
  // The made file travels along to data/moved, while data/real now leads outside. The target
  // kept.txt exists there, so a move through the link would overwrite "kept".
  fs::rename(Scratch() / "data" / "real", Scratch() / "data" / "moved");
  fs::create_symlink(Scratch() / "outside" / "folder", Scratch() / "data" / "real");
  // Any failure will do here; what counts is that the outside stays as it was.
  EXPECT_NE(third.MoveOver(InScratch(u"data\\real\\kept.txt")), ERROR_SUCCESS);
  ExpectOutsideUntouched();
  EXPECT_EQ(File().MoveOver(InScratch(u"data\\real\\x")), static_cast<DWORD>(ERROR_INVALID_HANDLE)) << "nothing made";
}

TEST_F(Confined, AFolderResolvedBeforeIsNotFollowedOnceALinkTakesItsPlace) {
  // Paths in data\real and data\real\deep are resolved (and their folders kept) first.
  fs::create_directories(Scratch() / "data" / "real" / "deep");
  File file;
  // Succeeds while deep is a real folder; the same kind of call is repeated below once a link has
  // replaced it.
  ASSERT_EQ(File::CreateAlways(InScratch(u"data\\real\\deep\\one.txt"), 0, &file), ERROR_SUCCESS);
  file.Close();
  DWORD attributes = 0;
  ASSERT_EQ(GetFileAttributes(InScratch(u"data\\real\\own.txt"), &attributes), ERROR_SUCCESS);
  // Then the leaf folder, and then a folder on the way, become links to folders outside.
  fs::rename(Scratch() / "data" / "real" / "deep", Scratch() / "data" / "moved-deep");
  fs::create_symlink(Scratch() / "outside" / "folder", Scratch() / "data" / "real" / "deep");
  EXPECT_EQ(File::CreateAlways(InScratch(u"data\\real\\deep\\two.txt"), 0, &file), ERROR_STOPPED_ON_SYMLINK);
  // kept.txt exists in the linked folder, so following the link would succeed rather than fail
  // with some other error.
  EXPECT_EQ(GetFileAttributes(InScratch(u"data\\real\\deep\\kept.txt"), &attributes), ERROR_STOPPED_ON_SYMLINK);
  fs::rename(Scratch() / "data" / "real", Scratch() / "data" / "moved-real");
  // Gives the path through the link a real deep folder, so the refusal below cannot come from a
  // missing one.
  fs::create_directories(Scratch() / "outside" / "folder" / "deep");
  fs::create_symlink(Scratch() / "outside" / "folder", Scratch() / "data" / "real");
  EXPECT_EQ(File::CreateAlways(InScratch(u"data\\real\\deep\\two.txt"), 0, &file), ERROR_STOPPED_ON_SYMLINK);
  EXPECT_EQ(GetFileAttributes(InScratch(u"data\\real\\kept.txt"), &attributes), ERROR_STOPPED_ON_SYMLINK);
  EXPECT_FALSE(fs::exists(Scratch() / "outside" / "folder" / "deep" / "two.txt"));
  // Without this the outside tree would have 4 entries and the check below would fail. fs::remove
  // takes only an empty folder.
  fs::remove(Scratch() / "outside" / "folder" / "deep");
  ExpectOutsideUntouched();
}

}  // namespace
}  // namespace dab::files::test
