// Handset time, host timespecs, local time and the locale's date-and-time text.

#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>

#include <cstdint>
#include <string>

#include "platform/time/filetime.h"

namespace dab::time {
namespace {

// Checks the conversions between FILETIME ticks of 100 ns and three other clocks: the handset's
// microseconds, the host's timespecs and local time, and finally the formatted text. Most checks
// go through ToTicks and FromTicks, so that expected values are plain integers. The local time
// tests depend on the TZ variable and the text test on LC_ALL; both are process-wide, so each is
// put back after use.
TEST(HandsetTime, OriginIsFileTimeZero) {
  static_assert(HandsetTimeToFileTime(kHandsetTimeK) == FILETIME{});
  EXPECT_EQ(kHandsetTimeK, 50'523'782'400'000'000ll);  // 584,766 days of microseconds
  EXPECT_EQ(kHandsetTimeK, 584'766ll * 86'400 * 1'000'000);
  EXPECT_EQ(ToTicks(HandsetTimeToFileTime(kHandsetTimeK + 1)), 10u);
  // 1970-01-01 on the handset's clock.
  const std::int64_t unixEpoch = kHandsetTimeK + static_cast<std::int64_t>(kUnixEpochTicks / 10);
  EXPECT_EQ(ToTicks(HandsetTimeToFileTime(unixEpoch)), kUnixEpochTicks);
  EXPECT_EQ(FileTimeToHandsetTime(FromTicks(kUnixEpochTicks)), unixEpoch);
}

// One tick is 100 ns, so 500 ns gives 5 ticks. Before 1970 the seconds round down and the
// nanoseconds stay positive: second -1 plus 999,999,900 ns is 100 ns before the epoch, or one
// tick.
TEST(HostTime, TimespecsConvertExactly) {
  EXPECT_EQ(ToTicks(FromTimespec(timespec{0, 0})), kUnixEpochTicks);
  EXPECT_EQ(ToTicks(FromTimespec(timespec{1, 500})), kUnixEpochTicks + kTicksPerSecond + 5);
  EXPECT_EQ(ToTicks(FromTimespec(timespec{-1, 999'999'900})), kUnixEpochTicks - 1);
  // Before 1601 there is no FILETIME: clamped to its origin.
  EXPECT_EQ(ToTicks(FromTimespec(timespec{-12'000'000'000ll, 0})), 0u);

  const timespec before = ToTimespec(FromTicks(kUnixEpochTicks - 1));
  EXPECT_EQ(before.tv_sec, -1);
  EXPECT_EQ(before.tv_nsec, 999'999'900);
  const timespec origin = ToTimespec(FILETIME{});
  EXPECT_EQ(origin.tv_sec, -11'644'473'600ll);
  EXPECT_EQ(origin.tv_nsec, 0);
  // Its last seven digits are a fraction of a second, 3,456,789 ticks or 345,678,900 ns, so the
  // round trip shows that no tick is lost.
  const FILETIME someday = FromTicks(133'000'000'123'456'789ull);
  EXPECT_EQ(FromTimespec(ToTimespec(someday)), someday);
}

// Runs a test body with TZ set to a fixed rule, restoring the previous zone afterwards.
class LocalTime : public testing::Test {
 protected:
  void SetUp() override {
    // The text is copied because setenv may invalidate the pointer from getenv. hadTz_ keeps an
    // unset TZ apart from an empty one, so that TearDown can restore either.
    if (const char* tz = getenv("TZ")) saved_ = tz, hadTz_ = true;
    // Central European time by rule, so no zone files are needed.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    // Makes the C library read the changed TZ; TearDown needs the same call after restoring it.
    tzset();
  }
  void TearDown() override {
    if (hadTz_) setenv("TZ", saved_.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }
  static std::uint64_t Ticks(WORD year, WORD month, WORD day, WORD hour, WORD minute = 0) {
    // The third field is the day of the week, which the conversion does not check, so 0 will do.
    SYSTEMTIME st{year, month, 0, day, hour, minute, 0, 0};
    FILETIME ft{};
    EXPECT_TRUE(SystemTimeToFileTime(st, &ft));
    return ToTicks(ft);
  }

 private:
  std::string saved_;
  bool hadTz_ = false;
};

TEST_F(LocalTime, OffsetIsTheOneInForceAtTheInstant) {
  constexpr std::uint64_t kHour = 3600 * kTicksPerSecond;
  const std::uint64_t winter = Ticks(2026, 1, 15, 12) + 1234;  // sub-second ticks are kept
  // Winter is one hour ahead of UTC and summer two, whatever the date on which the test runs. The
  // way back must find the same offset from the local time alone.
  const std::uint64_t summer = Ticks(2026, 7, 15, 12);
  FILETIME local{};
  ASSERT_TRUE(FileTimeToLocalFileTime(FromTicks(winter), &local));
  EXPECT_EQ(ToTicks(local), winter + kHour);
  ASSERT_TRUE(FileTimeToLocalFileTime(FromTicks(summer), &local));
  EXPECT_EQ(ToTicks(local), summer + 2 * kHour);

  FILETIME utc{};
  ASSERT_TRUE(LocalFileTimeToFileTime(FromTicks(winter + kHour), &utc));
  EXPECT_EQ(ToTicks(utc), winter);
  ASSERT_TRUE(LocalFileTimeToFileTime(FromTicks(summer + 2 * kHour), &utc));
  EXPECT_EQ(ToTicks(utc), summer);
}

TEST_F(LocalTime, BeforeTheUnixEpochToo) {
  // Ten years before 1970, so the instant is a negative Unix time. Only the round trip is checked,
  // not the offset.
  const std::uint64_t instant = Ticks(1960, 6, 1, 0, 30);
  FILETIME local{}, utc{};
  ASSERT_TRUE(FileTimeToLocalFileTime(FromTicks(instant), &local));
  ASSERT_TRUE(LocalFileTimeToFileTime(local, &utc));
  EXPECT_EQ(ToTicks(utc), instant);
}

TEST(FormatDateTime, DateThenTimeInTheUsersLocale) {
  std::string saved;
  const char* lcAll = getenv("LC_ALL");
  if (lcAll) saved = lcAll;
  setenv("LC_ALL", "C", 1);
  const SYSTEMTIME st{2026, 12, 2, 22, 14, 3, 7, 0};
  const std::u16string text = FormatDateTime(st);
  // Restored before the checks, so a failing one cannot leave the C locale behind for other tests.
  if (lcAll) setenv("LC_ALL", saved.c_str(), 1);
  else unsetenv("LC_ALL");
  EXPECT_EQ(text, u"12/22/26 14:03:07");
  EXPECT_EQ(FormatDateTime(SYSTEMTIME{2026, 2, 0, 30, 0, 0, 0, 0}), u"") << "no 30 February";
}

}  // namespace
}  // namespace dab::time
