/*
 * Turns FILETIME values and OLE dates into the text shown to people. Both formatting functions end
 * in one strftime step, and a process-wide flag, off until set, picks UTC or local time, so it has
 * to be set before the first time is formatted.
 */
#include "app/shown_time.h"

#include <ctime>

namespace dab::app {
namespace {

bool g_utc = false;

std::string FormatUnixSeconds(std::time_t seconds) {
  std::tm fields{};
  if (g_utc ? gmtime_r(&seconds, &fields) == nullptr : localtime_r(&seconds, &fields) == nullptr) return {};
  char text[64];
  const std::size_t length = std::strftime(text, sizeof text, g_utc ? "%Y-%m-%d %H:%M:%S UTC" : "%Y-%m-%d %H:%M:%S %z", &fields);
  return std::string(text, length);
}

}  // namespace

void ShowTimesInUtc(bool utc) { g_utc = utc; }

std::string FormatShownTime(const FILETIME& utc) {
  const std::uint64_t ticks = time::ToTicks(utc);
  if (ticks == 0) return {};
  const std::int64_t sinceEpoch = static_cast<std::int64_t>(ticks) - static_cast<std::int64_t>(time::kUnixEpochTicks);
  // Whole seconds, rounded down also before 1970.
  std::int64_t seconds = sinceEpoch / static_cast<std::int64_t>(time::kTicksPerSecond);
  // Division truncates toward zero: -15,000,000 ticks give -1 with a remainder of -5,000,000, and
  // the decrement makes that -2, the second that holds the moment.
  if (sinceEpoch % static_cast<std::int64_t>(time::kTicksPerSecond) < 0) --seconds;
  return FormatUnixSeconds(static_cast<std::time_t>(seconds));
}

std::string FormatShownOleDate(double oleDate) {
  if (oleDate == 0.0) return {};
  SYSTEMTIME st{};
  FILETIME ft{};
  if (!time::VariantTimeToSystemTime(oleDate, &st) || !time::SystemTimeToFileTime(st, &ft)) return {};
  return FormatShownTime(ft);
}

}  // namespace dab::app
