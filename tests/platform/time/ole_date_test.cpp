// OLE Automation dates: days since 1899-12-30, the fraction being the time of day.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/time/filetime.h"

namespace dab::time {
namespace {

// Checks the conversion between calendar fields and OLE dates in both directions, then its
// rounding and its limits. Fields builds the inputs and does not set the day of the week, which
// the round trip therefore takes from the result. The delicate part is dates before 1899-12-30:
// the whole part counts days backwards, while the fraction still counts the time forwards.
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

struct DateCase {
  SYSTEMTIME fields;
  double oleDate;
};

TEST(OleDate, KnownDatesConvertExactlyBothWays) {
  // For example, -2.75 is day -2, 1899-12-28, plus 0.75 of a day, 18:00. The fractions are
  // quarters and halves, which a double holds exactly, so the comparison can be exact too.
  const DateCase cases[] = {
      {Fields(1899, 12, 30), 0.0},
      {Fields(1899, 12, 31), 1.0},
      {Fields(1900, 1, 1), 2.0},
      {Fields(2000, 1, 1, 12), 36526.5},
      {Fields(2000, 1, 1, 6), 36526.25},
      {Fields(1899, 12, 29, 6), -1.25},  // before the origin the fraction counts forward
      {Fields(1899, 12, 29), -1.0},
      {Fields(1899, 12, 28, 18), -2.75},
      {Fields(100, 1, 1), -657434.0},
      {Fields(9999, 12, 31), 2958465.0},
  };
  for (const DateCase& c : cases) {
    SCOPED_TRACE(c.oleDate);
    // NaN equals nothing, so an output that was never written fails the comparison.
    double date = std::numeric_limits<double>::quiet_NaN();
    ASSERT_TRUE(SystemTimeToVariantTime(c.fields, &date));
    EXPECT_EQ(date, c.oleDate);
    SYSTEMTIME back{};
    ASSERT_TRUE(VariantTimeToSystemTime(c.oleDate, &back));
    SYSTEMTIME expected = c.fields;
    expected.wDayOfWeek = back.wDayOfWeek;
    EXPECT_EQ(back, expected);
  }
}

// The 999 ms are dropped, not rounded up to the next second.
TEST(OleDate, MillisecondsAreNotPartOfTheDate) {
  double withMillis = 0, without = 0;
  ASSERT_TRUE(SystemTimeToVariantTime(Fields(2000, 1, 1, 12, 0, 0, 999), &withMillis));
  ASSERT_TRUE(SystemTimeToVariantTime(Fields(2000, 1, 1, 12), &without));
  EXPECT_EQ(withMillis, without);
}

TEST(OleDate, WholeSecondsRoundToTheNearestSecond) {
  const double noonAnd600ms = 36526.5 + 0.6 / 86400.0;
  SYSTEMTIME st{};
  ASSERT_TRUE(VariantTimeToSystemTime(noonAnd600ms, &st, /*wholeSeconds=*/true));
  EXPECT_EQ(st.wSecond, 1);
  EXPECT_EQ(st.wMilliseconds, 0);
  ASSERT_TRUE(VariantTimeToSystemTime(noonAnd600ms, &st, /*wholeSeconds=*/false));
  EXPECT_EQ(st.wSecond, 0);
  EXPECT_EQ(st.wMilliseconds, 600);
  // Without the flag the time is rounded to whole seconds, as the midnight test relies on.
  ASSERT_TRUE(VariantTimeToSystemTime(36526.5 + 0.4 / 86400.0, &st));
  EXPECT_EQ(st.wSecond, 0);
}

TEST(OleDate, RoundingUpToMidnightStartsTheNextDay) {
  SYSTEMTIME st{};
  ASSERT_TRUE(VariantTimeToSystemTime(36526.0 + 86399.6 / 86400.0, &st));
  EXPECT_EQ(st, (SYSTEMTIME{2000, 1, 0 /*Sunday*/, 2, 0, 0, 0, 0}));
  // Before the origin: the last moment of 1899-12-29 rounds to 1899-12-30 00:00.
  ASSERT_TRUE(VariantTimeToSystemTime(-1.0 - 86399.6 / 86400.0, &st));
  EXPECT_EQ(st, (SYSTEMTIME{1899, 12, 6 /*Saturday*/, 30, 0, 0, 0, 0}));
}

// The first two values lie one day outside each end of the range, 0100-01-01 and 9999-12-31. The
// last date lies within it but does not exist.
TEST(OleDate, DatesOutsideTheOleRangeAreRefused) {
  SYSTEMTIME st{};
  EXPECT_FALSE(VariantTimeToSystemTime(-657435.0, &st));
  EXPECT_FALSE(VariantTimeToSystemTime(2958466.0, &st));
  EXPECT_FALSE(VariantTimeToSystemTime(std::nan(""), &st));
  EXPECT_FALSE(VariantTimeToSystemTime(std::numeric_limits<double>::infinity(), &st));
  double date = 0;
  EXPECT_FALSE(SystemTimeToVariantTime(Fields(99, 12, 31), &date));
  EXPECT_FALSE(SystemTimeToVariantTime(Fields(10000, 1, 1), &date));
  EXPECT_FALSE(SystemTimeToVariantTime(Fields(2023, 2, 29), &date));
}

}  // namespace
}  // namespace dab::time
