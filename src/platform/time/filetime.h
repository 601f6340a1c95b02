#pragma once
// Windows times: FILETIME (100-ns units since 1601-01-01 UTC), SYSTEMTIME (calendar fields),
// OLE Automation dates (days since 1899-12-30 as a double), the handset's time (microseconds
// since year 0) and the locale's "date then time" text.

#include <cstdint>
#include <ctime>
#include <string>

#include "platform/base/win_types.h"

struct FILETIME {
  DWORD dwLowDateTime = 0;
  DWORD dwHighDateTime = 0;
  friend constexpr bool operator==(const FILETIME&, const FILETIME&) = default;
};

struct SYSTEMTIME {
  WORD wYear = 0;
  WORD wMonth = 0;  // 1..12
  WORD wDayOfWeek = 0;  // 0 = Sunday
  WORD wDay = 0;
  WORD wHour = 0;
  WORD wMinute = 0;
  WORD wSecond = 0;
  WORD wMilliseconds = 0;
  friend constexpr bool operator==(const SYSTEMTIME&, const SYSTEMTIME&) = default;
};

namespace dab::time {

constexpr std::uint64_t ToTicks(FILETIME ft) {
  return (static_cast<std::uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}
constexpr FILETIME FromTicks(std::uint64_t ticks) {
  return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

inline constexpr std::uint64_t kTicksPerSecond = 10'000'000;
// FILETIME of 1970-01-01 00:00:00 UTC.
inline constexpr std::uint64_t kUnixEpochTicks = 116'444'736'000'000'000ull;
// Handset time origin: handset time K is FILETIME 0 (K = 0x00B37F1CC6A94000 microseconds).
inline constexpr std::int64_t kHandsetTimeK = 0x00B37F1CC6A94000ll;

// UTC calendar. FileTimeToSystemTime fails (false) for ticks beyond year 30827.
bool FileTimeToSystemTime(const FILETIME& ft, SYSTEMTIME* st);
// Fails (false) for fields out of range (month 13, day 32, year before 1601, ...).
bool SystemTimeToFileTime(const SYSTEMTIME& st, FILETIME* ft);

// Local time of this machine's time zone.
bool FileTimeToLocalFileTime(const FILETIME& utc, FILETIME* local);
bool LocalFileTimeToFileTime(const FILETIME& local, FILETIME* utc);
void GetLocalTime(SYSTEMTIME* st);
void GetSystemTime(SYSTEMTIME* st);
FILETIME GetSystemTimeAsFileTime();

// OLE Automation dates: 0.0 is 1899-12-30 00:00; the fraction is the time of day (for dates
// before 1899-12-30 the fraction counts forward from the day, as OLE does).
bool SystemTimeToVariantTime(const SYSTEMTIME& st, double* oleDate);
// `wholeSeconds` rounds to the nearest second, as VariantTimeToSystemTime does; otherwise
// milliseconds are kept.
bool VariantTimeToSystemTime(double oleDate, SYSTEMTIME* st, bool wholeSeconds = true);

// Handset time (microseconds since year 0) to FILETIME: (t - K) * 10, and back.
constexpr FILETIME HandsetTimeToFileTime(std::int64_t micros) {
  return FromTicks(static_cast<std::uint64_t>((micros - kHandsetTimeK) * 10));
}
constexpr std::int64_t FileTimeToHandsetTime(FILETIME ft) {
  return static_cast<std::int64_t>(ToTicks(ft) / 10) + kHandsetTimeK;
}

// Host file times.
FILETIME FromTimespec(const struct timespec& ts);
struct timespec ToTimespec(FILETIME ft);

// The user's locale form of a date, a space, then its time ("22/12/2026 14:03:07" or
// "12/22/2026 2:03:07 PM", as LC_TIME says).
std::u16string FormatDateTime(const SYSTEMTIME& st);

// ISO 8601 in UTC for scripts ("2026-12-22T14:03:07Z"; ".250" before the Z when there are
// milliseconds). Empty for a time that has no calendar date.
std::string FormatIso8601Utc(const SYSTEMTIME& st);
std::string FormatIso8601Utc(const FILETIME& ft);
// An OLE Automation date read as UTC (the catalogue's dates are UTC), to the whole second.
std::string FormatOleDateIso8601(double oleDate);

}  // namespace dab::time
