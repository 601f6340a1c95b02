// When a PC copy is up to date: same minute, 0 to 2 seconds after the handset's time.

#include <gtest/gtest.h>

#include "engine/scan/time_rule.h"

namespace dab::engine {
namespace {

FILETIME At(WORD hour, WORD minute, WORD second, WORD millis = 0) {
  SYSTEMTIME st{2024, 3, 0, 15, hour, minute, second, millis};
  FILETIME ft;
  EXPECT_TRUE(time::SystemTimeToFileTime(st, &ft));
  return ft;
}

TEST(IsUnchangedCopy, FollowsTheTimeRuleAtItsBoundaries) {
  const FILETIME handset = At(10, 30, 20);
  EXPECT_TRUE(IsUnchangedCopy(At(10, 30, 20), handset));
  EXPECT_TRUE(IsUnchangedCopy(At(10, 30, 21), handset));
  EXPECT_TRUE(IsUnchangedCopy(At(10, 30, 22, 999), handset));  // milliseconds do not count
  EXPECT_FALSE(IsUnchangedCopy(At(10, 30, 23), handset));
  EXPECT_FALSE(IsUnchangedCopy(At(10, 30, 19), handset));      // one second before
  EXPECT_FALSE(IsUnchangedCopy(At(11, 0, 0), At(10, 59, 59)));  // across a minute
  EXPECT_TRUE(IsUnchangedCopy(At(10, 59, 59), At(10, 59, 57)));
  EXPECT_FALSE(IsUnchangedCopy(time::FromTicks(~0ull), handset));  // no calendar form
}

TEST(HandsetTimeToFileTime, StartsAtTheHandsetOrigin) {
  EXPECT_EQ(time::ToTicks(HandsetTimeToFileTime(static_cast<std::uint64_t>(time::kHandsetTimeK))), 0u);
  EXPECT_EQ(time::ToTicks(HandsetTimeToFileTime(static_cast<std::uint64_t>(time::kHandsetTimeK) + 1)), 10u);
  HandsetTimeToFileTime(~0ull);  // any value converts
}

}  // namespace
}  // namespace dab::engine
