// Symbolic links planted in the data folder: a backup never reads, writes or deletes through
// one, with or without archive levels. A link where a copy belongs blocks that copy (reported as
// a problem); a link the handset has nothing for is left alone; a link under the engine's own
// partial name is removed as a link.

#include <sys/stat.h>

#include "engine/fixtures/run_fixture.h"
#include "engine/run/partial_file.h"
#include "platform/base/text.h"

namespace dab::engine::testing {
namespace {

// What a folder holds: each entry's relative path, kind, content, permissions and time.
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
  // Entries are keyed by relative path, so an added, removed or renamed entry changes the map just
  // as an altered one does.
  std::map<std::string, std::string> entries;
  for (const auto& item : fs::recursive_directory_iterator(folder)) {
    // lstat describes a link itself and not its target. The modification time is kept to the
    // nanosecond, so rewriting a file with the same bytes still shows, and so does adding or
    // removing an entry inside a listed folder.
    struct stat st {};
    lstat(item.path().c_str(), &st);
    std::string facts = std::to_string(st.st_mode) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                        std::to_string(st.st_mtim.tv_nsec);
    if (item.is_regular_file()) {
      std::ifstream in(item.path(), std::ios::binary);
      facts += " " + std::string(std::istreambuf_iterator<char>(in), {});
    }
    entries[fs::relative(item.path(), folder).string()] = facts;
  }
  return entries;
}

class RunLinksTest : public RunFixture, public ::testing::WithParamInterface<int> {
 protected:
  // SetLevels runs before any backup, so the whole test works at the level count of its parameter.
  // What is planted in Outside() is the bait: a folder holding a file, and a single file, for
  // links to point at.
  RunLinksTest() {
    SetLevels(GetParam());
    fs::create_directories(Outside() / "Docs");
    std::ofstream(Outside() / "Docs" / "letter.txt") << "the user's own letter";
    std::ofstream(Outside() / "secret.txt") << "the user's own secret";
    // The mode is part of the snapshot, so a permission change that went through a link to this
    // file would show as well.
    fs::permissions(Outside() / "secret.txt", fs::perms::owner_read | fs::perms::owner_write);
  }

  fs::path Outside() const { return home_.root() / "outside"; }
  // `relative` is where the link is placed and `target` is what it points to. The target need not
  // exist, which is how dangling links are made. Something already standing at `relative` makes
  // create_symlink throw, so tests remove the real copy first.
  void Link(const std::string& relative, const fs::path& target) const {
    fs::create_directories(Host(relative).parent_path());
    fs::create_symlink(target, Host(relative));
  }
  // True for a dangling link too, since the link is not followed.
  bool IsLink(const std::string& relative) const { return fs::is_symlink(Host(relative)); }

  // The first backup of a handset with C:\a.txt and C:\Keep\k.txt.
  void FirstBackup() {
    // The earlier time At(1) lets a test change a file later with At(2). The snapshot taken at the
    // end is the baseline of ExpectOutsideUntouched, so this has to run before any such check.
    HandsetFile("C/a.txt", "alpha", At(1));
    HandsetFile("C/Keep/k.txt", "kilo", At(1));
    ASSERT_EQ(Backup(), 0);
    outsideBefore_ = Snapshot(Outside());
  }

  // The dangling links point at "ghost", which lies beside the outside folder and not in it, so
  // the snapshot cannot show it and it is checked on its own.
  void ExpectOutsideUntouched() const {
    EXPECT_EQ(Snapshot(Outside()), outsideBefore_);
    EXPECT_FALSE(fs::exists(home_.root() / "ghost")) << "a dangling link's target was made";
  }

  // The problems of a session on a fresh engine, after its run.
  std::vector<Problem> BackupWithProblems(LONG expectedRun = 0) {
    // The problems are collected before ClearSession ends the session. An unexpected scan or run
    // result fails the test without stopping it, so the caller still gets the list to compare.
    Connect();
    EXPECT_EQ(Scan(), 0);
    EXPECT_EQ(Run(), expectedRun);
    std::vector<Problem> problems = Problems();
    engine_->ClearSession();
    return problems;
  }

  std::map<std::string, std::string> outsideBefore_;
};

// The code expected with problem kind 4 wherever a link blocks a copy. The path reported with it
// is the handset's, not the PC's.
constexpr LONG kLinkInTheWay = 681;

// The handset never had C:\Docs, so the link looks like the copy of a vanished folder. Deleting
// it, or at three levels moving it up to Archive1, could reach letter.txt behind it.
TEST_P(RunLinksTest, ALinkedFolderWhoseHandsetFolderVanishedIsLeftAlone) {
  FirstBackup();
  Link("Backup/Internal/Docs", Outside() / "Docs");
  EXPECT_TRUE(BackupWithProblems().empty());
  ExpectOutsideUntouched();
  EXPECT_TRUE(IsLink("Backup/Internal/Docs"));
  EXPECT_FALSE(fs::exists(Data() / "Archive1" / "Internal" / "Docs"));
  ExpectCatalogueMatchesDisk();
}

// The handset's letter.txt has the same name as the file behind the link, so a write through the
// link would replace the user's letter. One problem is expected, for the folder and not for the
// file in it, and the run still returns 0.
TEST_P(RunLinksTest, ALinkedFolderBlocksTheHandsetFolderOfItsName) {
  FirstBackup();
  Link("Backup/Internal/Docs", Outside() / "Docs");
  HandsetFile("C/Docs/letter.txt", "the handset's letter", At(2));
  HandsetFile("C/b.txt", "bravo", At(2));
  const std::vector<Problem> problems = BackupWithProblems();
  EXPECT_EQ(problems, (std::vector<Problem>{{4, kLinkInTheWay, u"C:\\Docs"}}));
  ExpectOutsideUntouched();
  EXPECT_EQ(PcFile("Backup/Internal/b.txt"), "bravo") << "the rest is backed up";
}

// The handset file is newer than its record, so without the link the old copy would make way for a
// new one. Both steps would act on the link here: the move to Archive1 at three levels, and the
// replacement at either level.
TEST_P(RunLinksTest, ALinkedBackupCopyIsNeitherOverwrittenNorArchived) {
  FirstBackup();
  fs::remove(Host("Backup/Internal/a.txt"));
  Link("Backup/Internal/a.txt", Outside() / "secret.txt");
  HandsetFile("C/a.txt", "alpha two", At(2));
  const std::vector<Problem> problems = BackupWithProblems();
  EXPECT_EQ(problems, (std::vector<Problem>{{4, kLinkInTheWay, u"C:\\a.txt"}}));
  ExpectOutsideUntouched();
  EXPECT_TRUE(IsLink("Backup/Internal/a.txt"));
  EXPECT_FALSE(fs::exists(Data() / "Archive1" / "Internal" / "a.txt"));

  // Once the link is gone the file is backed up again.
  fs::remove(Host("Backup/Internal/a.txt"));
  EXPECT_TRUE(BackupWithProblems().empty());
  EXPECT_EQ(PcFile("Backup/Internal/a.txt"), "alpha two");
  ExpectCatalogueMatchesDisk();
}

// Archive copies exist only with archive levels.
class RunLinksInArchiveTest : public RunLinksTest {};

// In contrast to a link in Backup, one in Archive1 does not block. The old "alpha" takes the
// link's place as a regular file, "alpha two" becomes the current copy, and no problem is
// reported.
TEST_P(RunLinksInArchiveTest, ALinkedArchiveCopyIsReplacedAsALink) {
  FirstBackup();
  Link("Archive1/Internal/a.txt", Outside() / "secret.txt");
  HandsetFile("C/a.txt", "alpha two", At(2));
  EXPECT_TRUE(BackupWithProblems().empty());
  ExpectOutsideUntouched();
  EXPECT_EQ(PcFile("Archive1/Internal/a.txt"), "alpha");
  EXPECT_FALSE(IsLink("Archive1/Internal/a.txt"));
  EXPECT_EQ(PcFile("Backup/Internal/a.txt"), "alpha two");
}

TEST_P(RunLinksTest, APlantedPartialFileLinkIsRemovedNotWrittenThrough) {
  FirstBackup();
  // At the partial names of the two files the backup fetches.
  const auto partialOf = [](std::u16string_view name) {
    // Only the part after the last backslash is used, so the folder given here does not matter as
    // long as the partial name depends on the file name alone. The test relies on that for k.txt,
    // which lives in Keep.
    const std::u16string partial = PartialPathFor(u"D:\\" + std::u16string(name));
    return *text::ToUtf8(std::u16string_view(partial).substr(partial.rfind(u'\\') + 1));
  };
  Link("Backup/Internal/" + partialOf(u"a.txt"), Outside() / "secret.txt");
  Link("Backup/Internal/Keep/" + partialOf(u"k.txt"), Outside() / "secret.txt");
  HandsetFile("C/a.txt", "alpha two", At(2));
  HandsetFile("C/Keep/k.txt", "kilo two", At(2));
  EXPECT_TRUE(BackupWithProblems().empty());
  ExpectOutsideUntouched();
  EXPECT_EQ(PcFile("Backup/Internal/a.txt"), "alpha two");
  EXPECT_EQ(PcFile("Backup/Internal/Keep/k.txt"), "kilo two");
  // symlink_status looks at the entry itself, so a link left behind would count as existing.
  EXPECT_FALSE(fs::exists(fs::symlink_status(Host("Backup/Internal/" + partialOf(u"a.txt")))));
  ExpectCatalogueMatchesDisk();
}

// Opening a dangling link for writing would create its target. One link stands where a new handset
// file belongs and is reported; the other is in a folder that vanished from the handset and must
// cause no problem.
TEST_P(RunLinksTest, ADanglingLinkMakesNothingOutside) {
  FirstBackup();
  Link("Backup/Internal/ghost.txt", home_.root() / "ghost");
  Link("Backup/Internal/Keep/gone", home_.root() / "ghost");
  HandsetFile("C/ghost.txt", "a new file of the link's name", At(2));
  HandsetRemove("C/Keep");
  const std::vector<Problem> problems = BackupWithProblems();
  EXPECT_EQ(problems, (std::vector<Problem>{{4, kLinkInTheWay, u"C:\\ghost.txt"}}));
  ExpectOutsideUntouched();
  EXPECT_TRUE(IsLink("Backup/Internal/ghost.txt"));
}

// With the drive's own folder a link, no path below it can be used. The single problem names the
// drive root, and the changed a.txt gets none of its own.
TEST_P(RunLinksTest, ALinkedDriveFolderBlocksTheWholeDrive) {
  FirstBackup();
  fs::remove_all(Host("Backup/Internal"));
  Link("Backup/Internal", Outside() / "Docs");
  HandsetFile("C/a.txt", "alpha two", At(2));
  const std::vector<Problem> problems = BackupWithProblems();
  EXPECT_EQ(problems, (std::vector<Problem>{{4, kLinkInTheWay, u"C:\\"}}));
  ExpectOutsideUntouched();
}

// Each test of this suite runs twice, as Levels0 and Levels3, because vanished and changed copies
// are handled differently once archive levels exist.
INSTANTIATE_TEST_SUITE_P(Levels, RunLinksTest, ::testing::Values(0, 3),
                         [](const auto& info) { return "Levels" + std::to_string(info.param); });
// Tests belong to the fixture they name, so this runs only the archive test and does not repeat
// those of RunLinksTest.
INSTANTIATE_TEST_SUITE_P(Levels, RunLinksInArchiveTest, ::testing::Values(3),
                         [](const auto& info) { return "Levels" + std::to_string(info.param); });

}  // namespace
}  // namespace dab::engine::testing
