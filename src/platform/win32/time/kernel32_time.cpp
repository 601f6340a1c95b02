// The one file of the time layer that includes <windows.h>.

#include "platform/win32/time/kernel32_time.h"

#include <windows.h>

namespace dab::win32 {
namespace {

FILETIME FromTicks(std::uint64_t ticks) { return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)}; }
std::uint64_t ToTicks(const FILETIME& ft) { return (std::uint64_t{ft.dwHighDateTime} << 32) | ft.dwLowDateTime; }

}  // namespace

// Through the time zone's rules for the year of the instant (daylight saving time included),
// as the C library does on Linux; FileTimeToLocalFileTime would apply today's offset.
bool UtcTicksToLocalTicks(std::uint64_t utc, std::uint64_t* local) {
  const FILETIME in = FromTicks(utc);
  SYSTEMTIME universal{}, zoned{};
  if (!::FileTimeToSystemTime(&in, &universal)) return false;
  if (!::SystemTimeToTzSpecificLocalTime(nullptr, &universal, &zoned)) return false;
  FILETIME out{};
  if (!::SystemTimeToFileTime(&zoned, &out)) return false;
  // SYSTEMTIME keeps milliseconds only: the ticks below them come back as they were.
  *local = ToTicks(out) + utc % 10'000;
  return true;
}

bool LocalTicksToUtcTicks(std::uint64_t local, std::uint64_t* utc) {
  const FILETIME in = FromTicks(local);
  SYSTEMTIME zoned{}, universal{};
  if (!::FileTimeToSystemTime(&in, &zoned)) return false;
  if (!::TzSpecificLocalTimeToSystemTime(nullptr, &zoned, &universal)) return false;
  FILETIME out{};
  if (!::SystemTimeToFileTime(&universal, &out)) return false;
  *utc = ToTicks(out) + local % 10'000;
  return true;
}

std::u16string FormatUserDateTime(const CalendarFields& f) {
  const SYSTEMTIME st{f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7]};
  wchar_t date[128], time[128];
  if (!::GetDateFormatW(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &st, nullptr, date, 128)) return {};
  if (!::GetTimeFormatW(LOCALE_USER_DEFAULT, 0, &st, nullptr, time, 128)) return {};
  std::u16string text(reinterpret_cast<const char16_t*>(date));
  text += u' ';
  text += reinterpret_cast<const char16_t*>(time);
  return text;
}

}  // namespace dab::win32
