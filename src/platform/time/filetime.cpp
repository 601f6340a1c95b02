/*
 * Converts between 100-ns tick counts, calendar fields and POSIX timespec values, all in UTC.
 * Calendar conversions split ticks into whole days and milliseconds of the day and leave the date
 * arithmetic to the civil helpers; timespec conversions shift by the 1970 epoch. The two calendar
 * conversions answer false for values out of range and leave the output untouched, while
 * FromTimespec clamps instead.
 */
#include "platform/time/filetime.h"

#include <cstdint>
#include <limits>

#include "platform/time/calendar_fields.h"

namespace dab::time {
namespace {

constexpr std::uint64_t kTicksPerMilli = 10'000;
constexpr std::uint64_t kTicksPerDay = 864'000'000'000ull;
constexpr int kMinYear = 1601;
constexpr int kMaxYear = 30827;

// The largest tick count a FILETIME may carry: Windows keeps the top bit clear.
constexpr std::uint64_t kMaxTicks = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());

}  // namespace

bool FileTimeToSystemTime(const FILETIME& ft, SYSTEMTIME* st) {
  const std::uint64_t ticks = ToTicks(ft);
  if (ticks > kMaxTicks) return false;
  const auto days = static_cast<std::int64_t>(ticks / kTicksPerDay);
  const auto millis = static_cast<std::int64_t>(ticks % kTicksPerDay / kTicksPerMilli);
  const SYSTEMTIME fields = detail::FieldsOf(civil::kDays1601 + days, millis);
  // The tick limit falls within year 30828, so this check still rejects dates after the end of
  // 30827.
  if (fields.wYear > kMaxYear) return false;
  *st = fields;
  return true;
}

bool SystemTimeToFileTime(const SYSTEMTIME& st, FILETIME* ft) {
  if (!detail::ValidFields(st, kMinYear, kMaxYear)) return false;
  // Year 1601 or later keeps the difference non-negative for the unsigned cast. 1601-01-02
  // 00:00:00.001 gives 1 day and 1 ms: 864,000,010,000 ticks.
  const auto days = static_cast<std::uint64_t>(detail::DaysSince1970(st) - civil::kDays1601);
  *ft = FromTicks(days * kTicksPerDay + static_cast<std::uint64_t>(detail::MillisOfDay(st)) * kTicksPerMilli);
  return true;
}

FILETIME FromTimespec(const struct timespec& ts) {
  constexpr std::int64_t kTicks = static_cast<std::int64_t>(kTicksPerSecond);
  constexpr std::int64_t kEpoch = static_cast<std::int64_t>(kUnixEpochTicks);
  // Seconds that keep the result within 0 .. kMaxTicks; anything outside is clamped.
  constexpr std::int64_t kMinSeconds = -kEpoch / kTicks;
  // The spare second leaves room for tv_nsec, up to 9,999,999 ticks, which could push the last
  // whole second past the signed limit.
  constexpr std::int64_t kMaxSeconds = (std::numeric_limits<std::int64_t>::max() - kEpoch) / kTicks - 1;
  const std::int64_t seconds = ts.tv_sec;
  if (seconds < kMinSeconds) return FILETIME{};
  if (seconds > kMaxSeconds) return FromTicks(kMaxTicks);
  return FromTicks(static_cast<std::uint64_t>(kEpoch + seconds * kTicks + ts.tv_nsec / 100));
}

struct timespec ToTimespec(FILETIME ft) {
  const std::uint64_t ticks = ToTicks(ft);
  struct timespec ts{};
  if (ticks >= kUnixEpochTicks) {
    const std::uint64_t since = ticks - kUnixEpochTicks;
    ts.tv_sec = static_cast<time_t>(since / kTicksPerSecond);
    ts.tv_nsec = static_cast<long>(since % kTicksPerSecond * 100);
  } else {
    // Before 1970: whole seconds rounded down, the nanoseconds counting forward from them.
    const std::uint64_t before = kUnixEpochTicks - ticks;
    // One tick before 1970 gives before = 1 and seconds = 1, hence tv_sec = -1 and tv_nsec =
    // 999,999,900.
    const std::uint64_t seconds = (before + kTicksPerSecond - 1) / kTicksPerSecond;
    ts.tv_sec = -static_cast<time_t>(seconds);
    ts.tv_nsec = static_cast<long>((seconds * kTicksPerSecond - before) * 100);
  }
  return ts;
}

FILETIME GetSystemTimeAsFileTime() {
  struct timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return FromTimespec(now);
}

void GetSystemTime(SYSTEMTIME* st) { FileTimeToSystemTime(GetSystemTimeAsFileTime(), st); }

}  // namespace dab::time
