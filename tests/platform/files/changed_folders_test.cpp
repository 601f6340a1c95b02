// The order in which the folders a run changed reach the disk: a copy moved from one folder to
// another must never be durable in neither, so the target folder is synced before the source
// folder, whatever else changed them and in whichever order.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "platform/files/changed_folders.h"
#include "platform/files/pc_files.h"
#include "test_support/temp_home.h"

namespace dab::files {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

class ChangedFoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* level : {"backup", "Archive1", "Archive2", "Archive3"}) fs::create_directories(home_.root() / level);
    ASSERT_EQ(FlushChangedFolders(), 0u);  // nothing left from another test
  }
  fs::path Level(const char* name) const { return home_.root() / name; }

  test::TempHome home_;
};

TEST_F(ChangedFoldersTest, AMoveSyncsItsTargetBeforeItsSourceWhateverWasChangedFirst) {
  // A file made in Backup first (a partial copy), then the shift of two files' copies up the
  // levels, top down, each after the other.
  detail::NoteChangedFolder(Level("backup"));
  for (int file = 0; file < 2; ++file) {
    detail::NoteMovedBetween(Level("Archive3"), Level("Archive2"));
    detail::NoteMovedBetween(Level("Archive2"), Level("Archive1"));
    detail::NoteMovedBetween(Level("Archive1"), Level("backup"));
  }
  EXPECT_THAT(detail::FlushOrder(),
              ElementsAre(Level("Archive3"), Level("Archive2"), Level("Archive1"), Level("backup")));
  EXPECT_EQ(FlushChangedFolders(), 0u);
  EXPECT_TRUE(detail::FlushOrder().empty());
}

TEST_F(ChangedFoldersTest, AMoveBackFlushesTheOrderKeptBeforeItIsMade) {
  detail::NoteMovedBetween(Level("Archive1"), Level("backup"));
  EXPECT_EQ(detail::BeforeMoveBetween(Level("Archive2"), Level("Archive1")), 0u);  // no contradiction
  detail::NoteMovedBetween(Level("Archive2"), Level("Archive1"));
  // Back from Archive1 to Backup: Backup would have to precede Archive1, which must precede it.
  EXPECT_EQ(detail::BeforeMoveBetween(Level("backup"), Level("Archive1")), 0u);
  EXPECT_TRUE(detail::FlushOrder().empty()) << "what was noted was flushed first";
  detail::NoteMovedBetween(Level("backup"), Level("Archive1"));
  EXPECT_THAT(detail::FlushOrder(), ElementsAre(Level("backup"), Level("Archive1")));
}

TEST_F(ChangedFoldersTest, FoldersWithoutARuleGoInTheOrderTheyWereChanged) {
  detail::NoteChangedFolder(Level("Archive2"));
  detail::NoteChangedFolder(Level("backup"));
  detail::NoteChangedFolder(Level("Archive2"));
  detail::NoteChangedFolder(Level("Archive1"));
  EXPECT_THAT(detail::FlushOrder(), ElementsAre(Level("Archive2"), Level("backup"), Level("Archive1")));
  fs::remove(Level("Archive1"));  // a folder gone since has nothing left to sync
  EXPECT_EQ(FlushChangedFolders(), 0u);
}

}  // namespace
}  // namespace dab::files
