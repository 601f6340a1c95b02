// FILETIME <-> SYSTEMTIME: exact calendar arithmetic and the range checks Windows makes.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "platform/time/filetime.h"

namespace dab::time {
namespace {

// Checks the calendar arithmetic between SYSTEMTIME and FILETIME against known instants, round
// trips and limits. Fields builds the input and TicksOf turns it into a tick count, so that days
// and milliseconds can be compared as integers. The limits are tested from both sides: the last
// value accepted and the first one refused, for single fields as well as for whole tick counts.
SYSTEMTIME Fields(WORD year, WORD month, WORD day, WORD hour = 0, WORD minute = 0, WORD second = 0,
                  WORD millis = 0) {
  SYSTEMTIME st;
  st.wYear = year;
  st.wMonth = month;
  st.wDay = day;
  st.wHour = hour;
  st.wMinute = minute;
  st.wSecond = second;
  st.wMilliseconds = millis;
  return st;
}

// Only for valid dates: a refused one fails the expectation here and yields 0, which is also the
// correct answer for 1601-01-01.
std::uint64_t TicksOf(const SYSTEMTIME& st) {
  FILETIME ft{};
  EXPECT_TRUE(SystemTimeToFileTime(st, &ft));
  return ToTicks(ft);
}

constexpr std::uint64_t kTicksPerDay = 86'400ull * kTicksPerSecond;

TEST(SystemTime, KnownInstantsHaveExactTicks) {
  EXPECT_EQ(TicksOf(Fields(1601, 1, 1)), 0u);
  // One millisecond is 10,000 ticks of 100 ns.
  EXPECT_EQ(TicksOf(Fields(1601, 1, 1, 0, 0, 0, 1)), 10'000u);
  EXPECT_EQ(TicksOf(Fields(1970, 1, 1)), kUnixEpochTicks);
  // 2000-01-01 is 10957 days after 1970-01-01.
  EXPECT_EQ(TicksOf(Fields(2000, 1, 1, 12)), kUnixEpochTicks + 10957 * kTicksPerDay + 12 * 3600 * kTicksPerSecond);
}

TEST(SystemTime, RoundTripsAtBoundariesAndLeapDays) {
  // The dates sit where the leap year rule changes its answer: 1700 and 1900 divide by 100 but not
  // by 400, while 2000 and 2400 divide by both.
  const SYSTEMTIME cases[] = {
      Fields(1601, 1, 1),                    // the origin
      Fields(1601, 12, 31, 23, 59, 59, 999),
      Fields(1700, 3, 1),                    // 1700 is no leap year
      Fields(1900, 2, 28, 23, 59, 59, 999),  // nor is 1900
      Fields(1900, 3, 1),
      Fields(2000, 2, 29, 12, 30, 15, 250),  // 2000 is one
      Fields(2024, 2, 29),
      Fields(2024, 12, 31, 23, 59, 59, 999),
      Fields(2400, 2, 29),
      Fields(30827, 12, 31, 23, 59, 59, 999),  // the last instant Windows accepts
  };
  for (const SYSTEMTIME& st : cases) {
    SCOPED_TRACE(testing::Message() << st.wYear << "-" << st.wMonth << "-" << st.wDay);
    FILETIME ft{};
    ASSERT_TRUE(SystemTimeToFileTime(st, &ft));
    SYSTEMTIME back{};
    ASSERT_TRUE(FileTimeToSystemTime(ft, &back));
    SYSTEMTIME expected = st;
    // The day of the week is computed on the way back and not set by Fields, so it is taken over
    // before the whole structures are compared.
    expected.wDayOfWeek = back.wDayOfWeek;
    EXPECT_EQ(back, expected);
  }
  // The day after a leap day, counted in ticks.
  EXPECT_EQ(TicksOf(Fields(2000, 3, 1)) - TicksOf(Fields(2000, 2, 28)), 2 * kTicksPerDay);
  // In 1900 the first of March directly follows 28 February, one day later; in 2000 the leap day
  // makes it two.
  EXPECT_EQ(TicksOf(Fields(1900, 3, 1)) - TicksOf(Fields(1900, 2, 28)), kTicksPerDay);
}

TEST(SystemTime, DayOfWeekIsComputed) {
  SYSTEMTIME st{};
  ASSERT_TRUE(FileTimeToSystemTime(FILETIME{}, &st));
  EXPECT_EQ(st.wDayOfWeek, 1);  // 1601-01-01 was a Monday
  ASSERT_TRUE(FileTimeToSystemTime(FromTicks(kUnixEpochTicks), &st));
  EXPECT_EQ(st.wDayOfWeek, 4);  // 1970-01-01 a Thursday
  ASSERT_TRUE(FileTimeToSystemTime(FromTicks(TicksOf(Fields(2026, 12, 22))), &st));
  EXPECT_EQ(st.wDayOfWeek, 2);  // 2026-12-22 a Tuesday
}

TEST(SystemTime, FieldsOutOfRangeAreRefused) {
  // Each entry breaks a single rule and is otherwise valid, so a refusal points to one check. 2100
  // stands for the century years without a leap day.
  const SYSTEMTIME invalid[] = {
      Fields(1600, 12, 31),          Fields(30828, 1, 1),          Fields(2024, 0, 1),
      Fields(2024, 13, 1),           Fields(2024, 1, 0),           Fields(2024, 1, 32),
      Fields(2024, 4, 31),           Fields(2023, 2, 29),          Fields(2100, 2, 29),
      Fields(2024, 1, 1, 24),        Fields(2024, 1, 1, 0, 60),    Fields(2024, 1, 1, 0, 0, 60),
      Fields(2024, 1, 1, 0, 0, 0, 1000),
  };
  for (const SYSTEMTIME& st : invalid) {
    SCOPED_TRACE(testing::Message() << st.wYear << "-" << st.wMonth << "-" << st.wDay << " " << st.wHour
                                    << ":" << st.wMinute << ":" << st.wSecond << "." << st.wMilliseconds);
    // A recognisable non-zero content, so that clearing or partly writing the output on failure
    // would be seen.
    FILETIME ft{1, 1};
    EXPECT_FALSE(SystemTimeToFileTime(st, &ft));
    EXPECT_EQ(ft, (FILETIME{1, 1})) << "the output is left alone";
  }
  // The day of the week is not checked, as Windows does not check it.
  SYSTEMTIME st = Fields(2024, 1, 1);
  // 2024-01-01 was a Monday, which is 1, so 6 contradicts the date and is still accepted.
  st.wDayOfWeek = 6;
  FILETIME ft{};
  EXPECT_TRUE(SystemTimeToFileTime(st, &ft));
}

TEST(SystemTime, TicksBeyondYear30827AreRefused) {
  SYSTEMTIME st{};
  // Fields stop at milliseconds, so the remaining 9,999 ticks of the last one are added to reach
  // the very last tick of the year. One more tick would be the start of 30828.
  const std::uint64_t lastTick = TicksOf(Fields(30827, 12, 31, 23, 59, 59, 999)) + 9'999;
  EXPECT_TRUE(FileTimeToSystemTime(FromTicks(lastTick), &st));
  EXPECT_FALSE(FileTimeToSystemTime(FromTicks(lastTick + 1), &st));
  EXPECT_FALSE(FileTimeToSystemTime(FromTicks(std::numeric_limits<std::uint64_t>::max()), &st));
}

}  // namespace
}  // namespace dab::time
