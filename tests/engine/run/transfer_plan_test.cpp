// Sizing of the batched fetch requests.

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "engine/run/fetch_plan.h"

namespace dab::engine {
namespace {

std::vector<std::size_t> Plan(const std::vector<std::uint32_t>& sizes, std::size_t from, std::uint32_t left,
                              std::set<std::size_t> refused = {}) {
  FetchCandidates candidates{sizes.size(), [&](std::size_t i) { return sizes[i]; },
                             [&](std::size_t i) { return !refused.contains(i); }};
  return PlanFetch(candidates, from, left);
}

using Indexes = std::vector<std::size_t>;

TEST(TransferPlanTest, FilesAreAddedWhileTheBudgetIsAboveFive) {
  // 40,934 − (20,000 + 5) − (20,000 + 5) = 924 > 5, so a third file goes in and overdraws.
  EXPECT_EQ(Plan({20'000, 20'000, 100'000, 1}, 0, 0), (Indexes{0, 1, 2}));
  EXPECT_EQ(Plan({20'000, 20'000, 100'000, 1}, 3, 0), (Indexes{3}));
  // A budget left at exactly 5 stops.
  EXPECT_EQ(Plan({40'924, 0}, 0, 0), (Indexes{0}));
}

TEST(TransferPlanTest, AFileInProgressShrinksTheBudget) {
  const std::vector<std::uint32_t> small(100, 1'000);
  // More than 40,930 bytes still expected: the request lists no file at all.
  EXPECT_TRUE(Plan(small, 8, 59'071).empty());
  // 18,141 expected: a budget of 22,789 takes 22 files of 1,005 (22,110) and a 23rd overdraws.
  Indexes plan = Plan(small, 8, 18'141);
  ASSERT_EQ(plan.size(), 23u);
  EXPECT_EQ(plan.front(), 8u);
  EXPECT_EQ(plan.back(), 30u);
}

TEST(TransferPlanTest, ScanProblemEntriesAreNeverRequested) {
  EXPECT_EQ(Plan({10, 10, 10, 10}, 0, 0, {0, 2}), (Indexes{1, 3}));
  EXPECT_TRUE(Plan({10, 10}, 0, 0, {0, 1}).empty());
}

TEST(TransferPlanTest, NothingLeftNothingRequested) {
  EXPECT_TRUE(Plan({}, 0, 0).empty());
  EXPECT_TRUE(Plan({5, 5}, 2, 0).empty());
}

}  // namespace
}  // namespace dab::engine
