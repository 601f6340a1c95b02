// Local time goes through the C library's time-zone rules (TZ, /etc/localtime), so the offset
// is the one in force at the instant converted, daylight saving time included.

#include <time.h>

#include <cstdint>
#include <limits>

#include "platform/time/calendar_fields.h"
#include "platform/time/filetime.h"

namespace dab::time {
namespace {

constexpr auto kTicks = static_cast<std::int64_t>(kTicksPerSecond);
constexpr auto kEpoch = static_cast<std::int64_t>(kUnixEpochTicks);
constexpr std::int64_t kMaxTicks = std::numeric_limits<std::int64_t>::max();

// Whole seconds since 1970 (rounded down) and the ticks beyond them.
void SplitTicks(std::int64_t ticks, std::int64_t* seconds, std::int64_t* rest) {
  const std::int64_t since = ticks - kEpoch;
  *seconds = since >= 0 ? since / kTicks : -((-since + kTicks - 1) / kTicks);
  *rest = since - *seconds * kTicks;
}

bool ShiftTicks(std::int64_t ticks, std::int64_t offsetSeconds, FILETIME* out) {
  const std::int64_t offset = offsetSeconds * kTicks;
  if (offset > 0 ? ticks > kMaxTicks - offset : ticks < -offset) return false;
  *out = FromTicks(static_cast<std::uint64_t>(ticks + offset));
  return true;
}

}  // namespace

bool FileTimeToLocalFileTime(const FILETIME& utc, FILETIME* local) {
  const std::uint64_t raw = ToTicks(utc);
  if (raw > static_cast<std::uint64_t>(kMaxTicks)) return false;
  const auto ticks = static_cast<std::int64_t>(raw);
  std::int64_t seconds = 0, rest = 0;
  SplitTicks(ticks, &seconds, &rest);
  const time_t when = static_cast<time_t>(seconds);
  struct tm fields{};
  if (!localtime_r(&when, &fields)) return false;
  return ShiftTicks(ticks, fields.tm_gmtoff, local);
}

bool LocalFileTimeToFileTime(const FILETIME& local, FILETIME* utc) {
  const std::uint64_t raw = ToTicks(local);
  if (raw > static_cast<std::uint64_t>(kMaxTicks)) return false;
  const auto ticks = static_cast<std::int64_t>(raw);
  std::int64_t seconds = 0, rest = 0;
  SplitTicks(ticks, &seconds, &rest);
  const std::int64_t days = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
  const std::int64_t secondOfDay = seconds - days * 86400;
  const SYSTEMTIME st = detail::FieldsOf(days, secondOfDay * 1000);

  struct tm fields = detail::TmFields(st);
  fields.tm_isdst = -1;  // let the zone's rules decide
  fields.tm_wday = -1;   // mktime sets it on success; -1 is also a valid time_t
  const time_t when = mktime(&fields);
  if (fields.tm_wday == -1) return false;
  const std::int64_t utcTicks = kEpoch + static_cast<std::int64_t>(when) * kTicks + rest;
  if (utcTicks < 0) return false;
  *utc = FromTicks(static_cast<std::uint64_t>(utcTicks));
  return true;
}

void GetLocalTime(SYSTEMTIME* st) {
  FILETIME local{};
  if (FileTimeToLocalFileTime(GetSystemTimeAsFileTime(), &local)) FileTimeToSystemTime(local, st);
}

}  // namespace dab::time
