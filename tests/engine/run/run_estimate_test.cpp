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

// remaining × previous overflows 64 bits in every case: the quotient is still exact, from 64-bit
// arithmetic alone (the 32-bit build has no 128-bit type).
TEST(EstimateTest, WideProductsAreDividedExactly) {
  const EstimateCase cases[] = {
      // 2^62 × (2^32 − 1) / ((2^32 − 1) × (2^32 − 1)) = 1,073,741,824.25
      {"2^62 over 2^32 - 1", {0, 1ll << 62, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}, 0, 1073741820},
      {"just above a whole number", {0, 999'999'999'999'999'999, 0, 4'000'000'000u, 4'000'000'000u, 3'999'999'999u}, 0,
       250000000},
      {"odd figures", {0, 123'456'789'012'345'678, 0, 0xFFFFFFFFu, 2'999'999'999u, 0xFFFFFFFFu}, 0, 20077815},
      {"near the cap", {0, 7'777'777'777'777'777'777, 0, 0xFFFFFFFEu, 0xFFFFFFFFu, 0xFFFFFFFFu}, 0, 1810905005},
      {"primes", {0, 5'000'000'000'000'000'000, 0, 4'294'967'291u, 1'000'000'007u, 999'999'937u}, 0, 1164153300},
      {"quotient beyond 64 bits", {0, 0x7FFFFFFFFFFFFFFF, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, 1}, 0, 2147483645},
      {"quotient beyond the cap", {0, 18'446'744'073, 0, 65536, 0xFFFFFFFFu, 65536}, 0, 2147483645},
      {"quotient below one", {0, 0x7FFFFFFFFFFFFFFF, 0, 0xFFFFFFFFu, 3, 0xFFFFFFFFu}, 0, 5},
  };
  for (const EstimateCase& c : cases) {
    EXPECT_EQ(EstimateSeconds(c.figures, c.percent), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace dab::engine
