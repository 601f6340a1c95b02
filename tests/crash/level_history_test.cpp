// The crash harness's checks of a file's copies across the levels: one copy at two adjacent
// levels, a history out of its levels, and versions out of order.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "crash/check/level_history.h"

namespace dab::crashtest {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

constexpr char kKey[] = "internal/docs/a.txt";
// Oldest first: the position plus one is the version number in the messages, so "a v3" at index 2
// is version 3.
const std::vector<std::string> kWritten = {"a v1", "a v2", "a v3", "a v4"};

// A snapshot whose levels hold the file `kKey` with the given contents (nothing: no copy).
class Levels : public ::testing::Test {
 protected:
  // The process id keeps test processes that run at the same time out of each other's folder.
  void SetUp() override { folder_ = fs::temp_directory_path() / ("level-history-" + std::to_string(::getpid())); }
  void TearDown() override { fs::remove_all(folder_); }

  // The index in `contents` is the level, 0 being Backup. An entry carries a size and a path, not
  // the bytes, so real files are written; a later call overwrites them, and a snapshot must be
  // used before the next one is made.
  Snapshot Holding(const std::vector<std::optional<std::string>>& contents) {
    Snapshot snapshot;
    for (std::size_t level = 0; level < contents.size(); ++level) {
      // Indexing creates the level's tree even when it gets no copy, so an empty level is still
      // present in the snapshot.
      LevelTree& tree = snapshot.levels[static_cast<int>(level)];
      if (!contents[level]) continue;
      const fs::path host = folder_ / std::to_string(level) / "a.txt";
      fs::create_directories(host.parent_path());
      std::ofstream(host, std::ios::binary) << *contents[level];
      tree[kKey] = CopyEntry{false, false, contents[level]->size(), host};
      tree["internal/docs"] = CopyEntry{true, false, 0, host.parent_path()};
    }
    return snapshot;
  }

  fs::path folder_;
};

TEST_F(Levels, OneCopyAtTwoAdjacentLevelsIsADuplicateAndTheLowerLevelIsNamed) {
  EXPECT_THAT(FindAdjacentDuplicates(Holding({"a v3", "a v2", "a v1", std::nullopt}), 3), IsEmpty());
  // Levels 1 and 2 hold the same copy, and the pair is reported once, under level 1.
  const auto found = FindAdjacentDuplicates(Holding({"a v3", "a v2", "a v2", "a v1"}), 3);
  ASSERT_THAT(found, SizeIs(1));
  EXPECT_EQ(found[0].key, kKey);
  EXPECT_EQ(found[0].level, 1);
  EXPECT_THAT(FindAdjacentDuplicates(Holding({"a v3", "a v3"}), 1), SizeIs(1));
  // Equal copies with a level between them, and levels above the ones kept, are no duplicate.
  EXPECT_THAT(FindAdjacentDuplicates(Holding({"a v3", "a v2", "a v3"}), 2), IsEmpty());
  EXPECT_THAT(FindAdjacentDuplicates(Holding({"a v3", "a v2", "a v2"}), 1), IsEmpty());
}

TEST_F(Levels, EachLevelHoldsTheNextOlderVersionThatReachedBackup) {
  // Newest first, the other way round from kWritten.
  const std::vector<std::string> reached = {"a v4", "a v3", "a v1"};  // v2 never reached Backup
  struct Case {
    const char* what;
    std::vector<std::optional<std::string>> levels;
    std::optional<std::string> backup;
    std::size_t problems;
  };
  // In the third case the levels should hold v4, v3, v1 and nothing; level 1 has v4 and level 2
  // has v3, which makes two problems. In the last one Backup should be empty and is not, while
  // levels 1 to 3 are right: one problem.
  const Case cases[] = {
      {"a present file", {"a v4", "a v3", "a v1", std::nullopt}, "a v4", 0},
      {"a file that is gone", {std::nullopt, "a v4", "a v3", "a v1"}, std::nullopt, 0},
      {"a version lost to a duplicate", {"a v4", "a v4", "a v3", std::nullopt}, "a v4", 2},
      {"the oldest discarded too early", {"a v4", "a v3", std::nullopt, std::nullopt}, "a v4", 1},
      {"a Backup copy left of a file that is gone", {"a v4", "a v4", "a v3", "a v1"}, std::nullopt, 1},
  };
  for (const Case& c : cases) {
    EXPECT_THAT(CheckLevels(Holding(c.levels), kKey, 3, kWritten, reached, c.backup), SizeIs(c.problems)) << c.what;
  }
}

TEST_F(Levels, AFileWithAGapInItsHistoryOnlyNeedsItsVersionsInOrder) {
  // The empty level is passed over: 4, 2, 1 still falls on the way up.
  EXPECT_THAT(CheckLevelOrder(Holding({"a v4", std::nullopt, "a v2", "a v1"}), kKey, 3, kWritten), IsEmpty());
  EXPECT_THAT(CheckLevelOrder(Holding({"a v2", "a v3"}), kKey, 1, kWritten),
              ElementsAre("internal/docs/a.txt at level 1: version 3 above version 2 at Backup"));
  // Equal versions are a problem too: the number must fall from one copy to the next, not merely
  // stay level.
  EXPECT_THAT(CheckLevelOrder(Holding({"a v3", "a v3"}), kKey, 1, kWritten), SizeIs(1));
  EXPECT_THAT(CheckLevelOrder(Holding({"a v3", "something else"}), kKey, 1, kWritten),
              ElementsAre("internal/docs/a.txt at level 1: a content it never had"));
}

}  // namespace
}  // namespace dab::crashtest
