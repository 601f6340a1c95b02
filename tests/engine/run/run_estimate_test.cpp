// The remaining-time estimate.

#include <gtest/gtest.h>

#include "engine/core/estimate.h"

namespace dab::engine {
namespace {

struct EstimateCase {
  const char* name;
  EstimateFigures figures;
  LONG percent;
  LONG expected;
};

TEST(EstimateTest, FollowsTheFormulaAndNeverGoesBelowFive) {
  const EstimateCase cases[] = {
      // remaining 10,000 × 115200 / (115200 × 100) = 100
      {"plain", {0, 10'000, 0, 100, 115200, 115200}, 0, 100},
      // rounded down to a multiple of 5: 10,000 × 1 / (1 × 1,500) = 6.66 → 5
      {"rounded", {0, 10'000, 0, 1'500, 1, 1}, 0, 5},
      {"exact multiple", {0, 10'000, 0, 250, 9600, 9600}, 0, 40},
      {"rounded to 35", {0, 10'000, 0, 270, 1, 1}, 0, 35},
      // half of a 4,000-byte file in progress: remaining 10,000 − 2,000 − 3,000 = 5,000
      {"file in progress", {4'000, 10'000, 3'000, 100, 1, 1}, 50, 50},
      // a faster link than the one measured: twice as fast halves the time
      {"faster link", {0, 10'000, 0, 100, 57600, 115200}, 0, 50},
      {"nothing measured", {0, 10'000, 0, 0, 1, 1}, 0, 5},
      {"nothing remains", {0, 10'000, 10'000, 100, 1, 1}, 0, 5},
      {"more copied than announced", {0, 10'000, 12'000, 100, 1, 1}, 0, 5},
      {"no link speed", {0, 10'000, 0, 100, 115200, 0}, 0, 5},
      {"no earlier link speed", {0, 10'000, 0, 100, 0, 115200}, 0, 5},
      {"huge", {0, 1ll << 60, 0, 1, 0xFFFFFFFFu, 1}, 0, 2147483645},
  };
  for (const EstimateCase& c : cases) {
    EXPECT_EQ(EstimateSeconds(c.figures, c.percent), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace dab::engine
