// prune: levels above the number kept and drive folders no drive maps to go with their records,
// the space is freed and verify holds afterwards; an interrupted prune is finished by the next;
// a link is removed, never followed.

#include "tools/prune.h"
#include "tools/verify.h"
#include "tools_fixture.h"

namespace dab::tools::test {
namespace {

class PruneTest : public ToolsTest {
 protected:
  // Two copies at each of levels 0 to 3, so eight records. The first file grows with the level,
  // which gives the levels 110, 210, 310 and 410 bytes: a byte total then shows which levels were
  // counted.
  void FourLevels() {
    for (std::int16_t level = 0; level <= 3; ++level) {
      AddCopy(level, "Internal", "Documents/a.txt", std::string(100 * (level + 1), 'a'));
      AddCopy(level, "Internal", "Documents/Sub/b.txt", std::string(10, 'b'));
    }
  }
  // Sorted, so that the comparison does not depend on the order in which the catalogue lists its
  // records.
  std::vector<std::int16_t> RecordLevels() {
    std::vector<std::int16_t> levels;
    for (const auto& r : Records()) levels.push_back(r.archiveLevel);
    std::sort(levels.begin(), levels.end());
    return levels;
  }
};

TEST_F(PruneTest, LevelsAboveTheNumberKeptGoWithTheirRecordsAndFreeTheirSpace) {
  FourLevels();
  // Level 0 is kept besides the archive levels counted here, so 1 keeps levels 0 and 1 and leaves
  // 2 and 3 to go.
  set_.archiveLevels = 1;
  const PrunePlan plan = PlanPrune(set_, Records(), std::nullopt, false);
  ASSERT_EQ(plan.targets.size(), 2u);
  EXPECT_EQ(plan.targets[0].level, 2);
  EXPECT_EQ(plan.targets[0].bytes, 310u);
  EXPECT_EQ(plan.targets[1].recordIds.size(), 2u);

  // The dry run reports the same bytes as the real one below, and the same plan serves both
  // because nothing has changed in between.
  const PruneReport dry = Prune(set_, plan, true);
  EXPECT_EQ(dry.BytesFreed(), 310u + 410u);
  EXPECT_TRUE(fs::exists(data_ / "Archive3")) << "a dry run removes nothing";
  EXPECT_EQ(Records().size(), 8u);

  const PruneReport report = Prune(set_, plan, false);
  EXPECT_TRUE(report.Complete()) << report.catalogueFailure;
  EXPECT_EQ(report.BytesFreed(), 310u + 410u);
  EXPECT_FALSE(fs::exists(data_ / "Archive2"));
  EXPECT_FALSE(fs::exists(data_ / "Archive3"));
  EXPECT_EQ(RecordLevels(), (std::vector<std::int16_t>{0, 0, 1, 1}));
  EXPECT_TRUE(Verify(set_, Records()).Holds());
  EXPECT_TRUE(PlanPrune(set_, Records(), std::nullopt, false).targets.empty()) << "nothing left to prune";
}

TEST_F(PruneTest, AnInterruptedPruneIsFinishedByTheNext) {
  FourLevels();
  set_.archiveLevels = 2;
  fs::remove_all(data_ / "Archive3");  // the files went, the records stayed
  const VerifyReport before = Verify(set_, Records());
  // Level 3 has lost both files, yet its two records give one finding for the level and not two
  // missing copies.
  ASSERT_EQ(before.findings.size(), 1u);
  EXPECT_EQ(before.findings[0].kind, Finding::Kind::kAboveLevels);
  EXPECT_TRUE(Prune(set_, PlanPrune(set_, Records(), std::nullopt, false), false).Complete());
  EXPECT_TRUE(Verify(set_, Records()).Holds());
  // Eight records less the two of level 3, whose folder was already gone when the prune began.
  EXPECT_EQ(Records().size(), 6u);
}

TEST_F(PruneTest, DriveFoldersNoDriveMapsToAreListedAndRemovedOnlyWhenAsked) {
  AddCopy(0, "Internal", "a.txt", "a");
  AddCopy(0, "OldCard", "Music/b.mp3", "bb", u'D');
  AddCopy(1, "oldcard", "Music/b.mp3", "b", u'D');  // names compare without regard to case
  const std::vector<std::u16string> drives = {u"Internal", u"NewCard"};

  // Without a list of drives no folder can be called unmapped, so even a request to remove them
  // plans nothing.
  EXPECT_TRUE(PlanPrune(set_, Records(), std::nullopt, true).targets.empty()) << "no handset: no drive folder";
  PrunePlan plan = PlanPrune(set_, Records(), drives, false);
  EXPECT_TRUE(plan.targets.empty());
  // Listed per level: OldCard at level 0, then oldcard at level 1.
  ASSERT_EQ(plan.driveFoldersLeft.size(), 2u);
  EXPECT_EQ(plan.driveFoldersLeft[0].driveFolder, u"OldCard");
  EXPECT_EQ(plan.driveFoldersLeft[1].level, 1);

  plan = PlanPrune(set_, Records(), drives, true);
  ASSERT_EQ(plan.targets.size(), 2u);
  const PruneReport report = Prune(set_, plan, false);
  EXPECT_TRUE(report.Complete());
  // Two bytes of "bb" at level 0 and one of "b" at level 1.
  EXPECT_EQ(report.BytesFreed(), 3u);
  EXPECT_FALSE(fs::exists(data_ / "Backup/OldCard"));
  EXPECT_TRUE(fs::exists(data_ / "Backup/Internal/a.txt"));
  EXPECT_EQ(Records().size(), 1u);
  EXPECT_TRUE(Verify(set_, Records()).Holds());
}

TEST_F(PruneTest, ALinkInAFolderThatGoesIsRemovedAndWhatItPointsAtStays) {
  FourLevels();
  const fs::path outside = home_.root() / "outside";
  WriteBytes(outside / "keep.txt", "mine");
  // A removal that followed the link would reach keep.txt, which lies outside the data folder.
  fs::create_directory_symlink(outside, data_ / "Archive3/Internal/Documents/link");
  set_.archiveLevels = 2;
  const PruneReport report = Prune(set_, PlanPrune(set_, Records(), std::nullopt, false), false);
  EXPECT_TRUE(report.Complete());
  EXPECT_FALSE(fs::exists(data_ / "Archive3"));
  EXPECT_EQ(ReadBytes(outside / "keep.txt"), "mine");
}

}  // namespace
}  // namespace dab::tools::test
