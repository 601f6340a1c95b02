// When a PC copy is up to date: the same size, the same minute, 0 to 2 seconds after the
// handset's time.

#include <gtest/gtest.h>

#include "engine/scan/time_rule.h"

namespace dab::engine {
namespace {

// The zero after the month is the day of the week, which the conversion ignores.
FILETIME At(WORD hour, WORD minute, WORD second, WORD millis = 0) {
  SYSTEMTIME st{2024, 3, 0, 15, hour, minute, second, millis};
  FILETIME ft;
  EXPECT_TRUE(time::SystemTimeToFileTime(st, &ft));
  return ft;
}

struct Case {
  const char* what;
  FILETIME pc;
  std::uint64_t pcSize;
  FILETIME handset;
  std::uint64_t handsetSize;
  bool unchanged;
};

// Each row differs from a matching pair in one respect, so a failure points to one part of the
// rule.
TEST(IsUnchangedCopy, FollowsTheTimeRuleAtItsBoundariesAndComparesSizes) {
  const FILETIME handset = At(10, 30, 20);
  // At 10:30:22.999 the copy is 2.999 seconds later, but with milliseconds dropped it is 2 and
  // still passes. The all-ones tick count cannot become a calendar time and counts as changed.
  // 0x1'0000'0064 has 100 in its low 32 bits, so a comparison cut to 32 bits would wrongly match.
  const Case cases[] = {
      {"the same second", At(10, 30, 20), 100, handset, 100, true},
      {"one second after", At(10, 30, 21), 100, handset, 100, true},
      {"milliseconds do not count", At(10, 30, 22, 999), 100, handset, 100, true},
      {"three seconds after", At(10, 30, 23), 100, handset, 100, false},
      {"one second before", At(10, 30, 19), 100, handset, 100, false},
      {"across a minute", At(11, 0, 0), 100, At(10, 59, 59), 100, false},
      {"two seconds within a minute", At(10, 59, 59), 100, At(10, 59, 57), 100, true},
      {"no calendar form", time::FromTicks(~0ull), 100, handset, 100, false},
      {"another size, the same time", At(10, 30, 20), 100, handset, 101, false},
      {"another size within the two seconds", At(10, 30, 21), 0, handset, 100, false},
      {"sizes beyond 32 bits", At(10, 30, 20), 0x1'0000'0064, handset, 100, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsUnchangedCopy(c.pc, c.pcSize, c.handset, c.handsetSize), c.unchanged) << c.what;
  }
}

// The origin gives tick 0 and one unit more gives 10 ticks of 100 ns, so the handset counts in
// microseconds.
TEST(HandsetTimeToFileTime, StartsAtTheHandsetOrigin) {
  EXPECT_EQ(time::ToTicks(HandsetTimeToFileTime(static_cast<std::uint64_t>(time::kHandsetTimeK))), 0u);
  EXPECT_EQ(time::ToTicks(HandsetTimeToFileTime(static_cast<std::uint64_t>(time::kHandsetTimeK) + 1)), 10u);
  HandsetTimeToFileTime(~0ull);  // any value converts
}

}  // namespace
}  // namespace dab::engine
