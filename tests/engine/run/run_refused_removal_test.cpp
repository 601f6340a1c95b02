// The PC refuses to delete a vanished copy: whether the copy vanished on its own or with its whole
// folder, the refusal is never silent. The removal stage stops with it as the run's result (with
// archive levels a vanished folder is moved up by the archiving stage instead, whose entry
// carries the failure as a problem); the copy stays with its record, and the next run, the
// refusal gone, deletes it.

#include "engine/fixtures/run_fixture.h"

namespace dab::engine::testing {
namespace {

struct RefusedRemoval {
  const char* name;
  int levels;
  const char* removed;  // what vanishes from the handset, below C/
  bool byTheArchive;    // the archiving stage moves it, and reports what it could not delete
};

void PrintTo(const RefusedRemoval& c, std::ostream* out) { *out << c.name; }

class RefusedRemovalTest : public RunFixture, public ::testing::WithParamInterface<RefusedRemoval> {};

TEST_P(RefusedRemovalTest, StopsTheRunWithTheRefusalAndKeepsTheCopyRecorded) {
  const RefusedRemoval& c = GetParam();
  SetLevels(c.levels);
  HandsetFile("C/F/Deep/a.txt", "a one");
  HandsetFile("C/F/b.txt", "b one");
  HandsetFile("C/kept.txt", "kept");
  ASSERT_EQ(Backup(), 0);

  HandsetRemove(std::string("C/") + c.removed);
  handset::FaultPlan faults;
  faults.deleteFailures.push_back({u"D:\\Data\\Backup\\Internal\\F\\Deep\\a.txt", ERROR_ACCESS_DENIED});
  Connect(faults);
  ASSERT_EQ(Scan(), 0);
  if (c.byTheArchive) {
    EXPECT_EQ(Run(), 0);
    ASSERT_EQ(state_->ArchiveList.size(), 1u);
    EXPECT_EQ(state_->ArchiveList[0].problemKind, kProblemArchiveFolder) << "the refusal is not silent";
    EXPECT_EQ(state_->ArchiveList[0].problemPath, u"C:\\F");
    EXPECT_NE(state_->ArchiveList[0].problemCode, 0u);
  } else {
    EXPECT_EQ(Run(), static_cast<LONG>(ERROR_ACCESS_DENIED)) << "the refusal is not silent";
  }
  engine_->ClearSession();
  EXPECT_EQ(PcFile("Backup/Internal/F/Deep/a.txt"), "a one") << "the refused copy stays";
  if (c.levels > 0) {
    EXPECT_EQ(PcFile("Archive1/Internal/F/Deep/a.txt"), "a one");
  }
  ExpectCatalogueMatchesDisk();

  EXPECT_EQ(Backup(), 0) << "the next run, the refusal gone, removes it";
  EXPECT_FALSE(PcExists("Backup/Internal/F/Deep/a.txt"));
  if (c.levels > 0) {
    EXPECT_EQ(PcFile("Archive1/Internal/F/Deep/a.txt"), "a one");
  }
  EXPECT_EQ(PcFile("Backup/Internal/kept.txt"), "kept");
  ExpectCatalogueMatchesDisk();
}

INSTANTIATE_TEST_SUITE_P(VanishedCopies, RefusedRemovalTest,
                         ::testing::Values(RefusedRemoval{"FileAtNoLevels", 0, "F/Deep/a.txt", false},
                                           RefusedRemoval{"FolderAtNoLevels", 0, "F", false},
                                           RefusedRemoval{"FileAtThreeLevels", 3, "F/Deep/a.txt", false},
                                           RefusedRemoval{"FolderAtThreeLevels", 3, "F", true}),
                         [](const ::testing::TestParamInfo<RefusedRemoval>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dab::engine::testing
