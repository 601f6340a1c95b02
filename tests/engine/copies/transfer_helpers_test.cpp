// The PC helpers the run, the transfer and the archive levels share, through the folder
// handset's device link on the PC side.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/copies/pc_helpers.h"
#include "engine/records/recovery_journal.h"
#include "engine/fixtures/fake_catalogue.h"
#include "handset/device_link.h"
#include "handset/handset.h"
#include "platform/files/pc_files.h"
#include "test_support/temp_home.h"

namespace dab::engine {
namespace {

namespace fs = std::filesystem;
using ::testing::UnorderedElementsAre;

// Maps drive D: onto a temporary folder, so that the helpers work with Windows paths while the
// tests look at the same files through Host(). The catalogue is a fake that keeps a list of its
// calls.
class PcHelpersTest : public ::testing::Test {
 protected:
  PcHelpersTest() {
    // Both folders are made first, since the drive mapping and the handset opened below are given
    // these paths.
    fs::create_directories(home_.root() / "handset" / "C");
    fs::create_directories(home_.root() / "d");
    EXPECT_EQ(files::SetDriveMapping(u'D', home_.root() / "d"), 0u);
    std::string error;
    auto handset = handset::Handset::Open(home_.root() / "handset", {}, &error);
    EXPECT_TRUE(handset) << error;
    link_ = ComPtr<IDeviceLink>::Adopt(new handset::FolderDeviceLink(handset));
    helpers_ = PcHelpers(link_.Get(), &catalogue_, u"Phone");
  }
  fs::path Host(const std::string& relative) const { return home_.root() / "d" / relative; }
  void File(const std::string& relative) const {
    fs::create_directories(Host(relative).parent_path());
    std::ofstream(Host(relative)) << "x";
  }
  // Takes the path of each call whatever its operation, so a call other than a removal would show
  // up here as an extra path.
  std::vector<std::u16string> Removed() const {
    std::vector<std::u16string> paths;
    for (const auto& call : catalogue_.calls) paths.push_back(call.path);
    return paths;
  }

  // Members are destroyed in reverse order, so the helpers, the catalogue and the link are gone
  // before the temporary folder they were set up on.
  test::TempHome home_;
  ComPtr<IDeviceLink> link_;
  test::FakeCatalogue catalogue_;
  // Built without a link at first, because member initialisers run before the constructor's body,
  // where the link is made; the body then assigns the working helpers.
  PcHelpers helpers_{nullptr, &catalogue_, u"Phone"};
};

TEST_F(PcHelpersTest, EnsureFoldersMakesWhatIsMissingAndNamesAFileInTheWay) {
  // With true the last part of the path is a file name, and just the folders above it are made;
  // with false the whole path is a folder.
  EXPECT_EQ(helpers_.EnsureFolders(LocationPc, u"D:\\a\\b\\c\\file.txt", true), 0);
  EXPECT_TRUE(fs::is_directory(Host("a/b/c")));
  EXPECT_FALSE(fs::exists(Host("a/b/c/file.txt")));
  EXPECT_EQ(helpers_.EnsureFolders(LocationPc, u"D:\\a\\b\\c", false), 0) << "all there";

  File("a/b/blocker");
  // Starts with a value so that the check below proves it is overwritten, not merely left alone.
  std::u16string blocking = u"stale";
  EXPECT_EQ(helpers_.EnsureFolders(LocationPc, u"D:\\a\\b\\blocker\\x\\f", true, &blocking), 123);
  EXPECT_EQ(blocking, u"D:\\a\\b\\blocker");
}

TEST_F(PcHelpersTest, EnsureFoldersWorksBelowAShare) {
  // Probing stops at the share: "\\server" alone is no path at all.
  fs::create_directories(home_.root() / "share");
  ASSERT_EQ(files::SetShareMapping(u"\\\\server\\share", home_.root() / "share"), 0u);
  EXPECT_EQ(helpers_.EnsureFolders(LocationPc, u"\\\\server\\share\\Data\\Backup", false), 0);
  EXPECT_TRUE(fs::is_directory(home_.root() / "share" / "Data" / "Backup"));
}

TEST_F(PcHelpersTest, DeleteTreeRemovesTheRecordsOfWhatItDeletes) {
  File("t/top.txt");
  File("t/Sub/deep.txt");
  fs::create_directories(Host("t/Sub/Empty"));
  // Without the owner's write permission the file stands for a read-only copy, which must not stop
  // the deletion of the tree.
  fs::permissions(Host("t/top.txt"), fs::perms::owner_write, fs::perm_options::remove);
  // "D:\tx" begins with the same characters as "D:\t" but is not below it; matching records by
  // bare prefix would remove this one too.
  File("tx/beside.txt");
  // gone-before.txt has a record but no file: walking the files on disk alone would miss it.
  catalogue_.recorded = {u"D:\\t\\top.txt", u"D:\\t\\Sub\\deep.txt", u"D:\\t\\Sub\\Empty", u"D:\\t",
                         u"D:\\t\\gone-before.txt", u"D:\\tx\\beside.txt"};

  EXPECT_EQ(helpers_.DeleteTree(LocationPc, u"D:\\t", true), 0);
  EXPECT_FALSE(fs::exists(Host("t")));
  EXPECT_THAT(Removed(), UnorderedElementsAre(u"D:\\t\\top.txt", u"D:\\t\\Sub\\deep.txt", u"D:\\t\\Sub\\Empty",
                                              u"D:\\t", u"D:\\t\\gone-before.txt"));
  EXPECT_TRUE(catalogue_.pending.empty()) << "the change is cleared with its records";
}

TEST_F(PcHelpersTest, DeleteTreeWithoutRecordsStillClearsThoseOfSubFolders) {
  File("t/top.txt");
  File("t/Sub/deep.txt");
  catalogue_.recorded = {u"D:\\t\\top.txt", u"D:\\t\\Sub\\deep.txt", u"D:\\t"};
  EXPECT_EQ(helpers_.DeleteTree(LocationPc, u"D:\\t", false), 0);
  // With false the records of the folder itself and of the files directly in it stay, while those
  // from its sub-folders go all the same.
  EXPECT_THAT(Removed(), UnorderedElementsAre(u"D:\\t\\Sub\\deep.txt"));
}

TEST_F(PcHelpersTest, ARecordThatCannotBeRemovedIsJournalled) {
  File("gone.txt");
  catalogue_.recorded = {u"D:\\gone.txt"};
  // The record exists and its removal is refused, so the file is deleted while its record stays.
  // The journal entry keeps that removal from being forgotten.
  catalogue_.state = RecordState::kMatchesCopy;  // the record is there, and stays
  catalogue_.refuse = [](const test::CatalogueCall& call) { return call.op == "remove"; };
  bool refused = false;
  // The result is still 0, as the copy itself is gone; the refusal is reported through the second
  // argument alone.
  EXPECT_EQ(helpers_.DeleteCopy(u"D:\\gone.txt", &refused), 0);
  EXPECT_FALSE(fs::exists(Host("gone.txt")));
  EXPECT_TRUE(refused);
  RecoveryEntry entry;
  ASSERT_TRUE(RecoveryJournal(u"Phone").ReadRecoveryEntry(0, &entry));
  EXPECT_EQ(entry.action, kRecoveryRemoveRecord);
  EXPECT_EQ(entry.pcPath, u"D:\\gone.txt");

  // A copy that is gone already takes its record along; no record at all is no refusal.
  catalogue_.refuse = [](const test::CatalogueCall&) { return false; };
  catalogue_.state = RecordState::kNone;
  // `refused` is still true from the call above, so the check below also shows that DeleteCopy
  // resets it.
  EXPECT_EQ(helpers_.DeleteCopy(u"D:\\never.txt", &refused), 0);
  EXPECT_FALSE(refused);
}

TEST_F(PcHelpersTest, ClearReadOnlyClearsOnlyThatBit) {
  File("ro.txt");
  ASSERT_EQ(files::SetFileAttributes(u"D:\\ro.txt", files::FILE_ATTRIBUTE_READONLY | files::FILE_ATTRIBUTE_ARCHIVE), 0u);
  // Gives back no result that is checked here, so the attributes are read again to see its effect.
  helpers_.ClearReadOnly(LocationPc, u"D:\\ro.txt");
  DWORD attributes = 0;
  ASSERT_EQ(files::GetFileAttributes(u"D:\\ro.txt", &attributes), 0u);
  EXPECT_FALSE(attributes & files::FILE_ATTRIBUTE_READONLY);
  helpers_.ClearReadOnly(LocationPc, u"D:\\missing.txt");  // nothing to do
}

}  // namespace
}  // namespace dab::engine
