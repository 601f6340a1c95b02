#pragma once
// SYSTEMTIME fields as a day count and a time of day, with the range checks the Win32 calls make.

#include <time.h>

#include <cstdint>

#include "platform/time/civil.h"
#include "platform/time/filetime.h"

namespace dab::time::detail {

inline constexpr std::int64_t kMillisPerDay = 86'400'000;

// Month, day, hour, minute, second and milliseconds in range, year within [minYear, maxYear].
// wDayOfWeek is not looked at (Windows ignores it too).
constexpr bool ValidFields(const SYSTEMTIME& st, int minYear, int maxYear) {
  return st.wYear >= minYear && st.wYear <= maxYear && st.wMonth >= 1 && st.wMonth <= 12 &&
         st.wDay >= 1 && st.wDay <= civil::DaysInMonth(st.wYear, st.wMonth) && st.wHour < 24 &&
         st.wMinute < 60 && st.wSecond < 60 && st.wMilliseconds < 1000;
}

// Days since 1970-01-01 of the fields' date.
constexpr std::int64_t DaysSince1970(const SYSTEMTIME& st) {
  return civil::DaysFromCivil(st.wYear, st.wMonth, st.wDay);
}

constexpr std::int64_t MillisOfDay(const SYSTEMTIME& st) {
  return ((st.wHour * 60 + st.wMinute) * 60 + st.wSecond) * 1000ll + st.wMilliseconds;
}

// Calendar fields of a day (days since 1970-01-01) and a time of day in milliseconds.
constexpr SYSTEMTIME FieldsOf(std::int64_t daysSince1970, std::int64_t millisOfDay) {
  const civil::Date date = civil::CivilFromDays(daysSince1970);
  SYSTEMTIME st;
  st.wYear = static_cast<WORD>(date.year);
  st.wMonth = static_cast<WORD>(date.month);
  st.wDay = static_cast<WORD>(date.day);
  st.wDayOfWeek = static_cast<WORD>(civil::DayOfWeek(daysSince1970));
  st.wHour = static_cast<WORD>(millisOfDay / 3'600'000);
  st.wMinute = static_cast<WORD>(millisOfDay / 60'000 % 60);
  st.wSecond = static_cast<WORD>(millisOfDay / 1000 % 60);
  st.wMilliseconds = static_cast<WORD>(millisOfDay % 1000);
  return st;
}

// The C library's broken-down time of the fields (no time zone, no daylight saving set).
inline struct tm TmFields(const SYSTEMTIME& st) {
  const std::int64_t days = DaysSince1970(st);
  struct tm fields{};
  fields.tm_year = st.wYear - 1900;
  fields.tm_mon = st.wMonth - 1;
  fields.tm_mday = st.wDay;
  fields.tm_hour = st.wHour;
  fields.tm_min = st.wMinute;
  fields.tm_sec = st.wSecond;
  fields.tm_wday = static_cast<int>(civil::DayOfWeek(days));
  fields.tm_yday = static_cast<int>(days - civil::DaysFromCivil(st.wYear, 1, 1));
  return fields;
}

}  // namespace dab::time::detail
