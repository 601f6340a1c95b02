// OLE Automation dates: days since 1899-12-30 00:00 as a double, the fraction being the time of
// day. Before 1899-12-30 the whole part is negative and the fraction still counts forward from
// the start of that day: -1.25 is 1899-12-29 06:00.

#include <cmath>
#include <cstdint>

#include "platform/time/calendar_fields.h"
#include "platform/time/filetime.h"

namespace dab::time {
namespace {

// The range an OLE date can express: 0100-01-01 to 9999-12-31.
constexpr int kMinYear = 100;
constexpr int kMaxYear = 9999;
constexpr double kMinDate = -657434.0;
constexpr double kMaxDate = 2958466.0;  // exclusive: 10000-01-01

}  // namespace

bool SystemTimeToVariantTime(const SYSTEMTIME& st, double* oleDate) {
  if (!detail::ValidFields(st, kMinYear, kMaxYear)) return false;
  const std::int64_t day = detail::DaysSince1970(st) - civil::kDays1899;
  // Milliseconds are not part of the date, as with the Win32 call.
  const double fraction = ((st.wHour * 60 + st.wMinute) * 60 + st.wSecond) / 86400.0;
  const auto whole = static_cast<double>(day);
  *oleDate = day >= 0 ? whole + fraction : whole - fraction;
  return true;
}

bool VariantTimeToSystemTime(double oleDate, SYSTEMTIME* st, bool wholeSeconds) {
  if (!std::isfinite(oleDate) || oleDate < kMinDate || oleDate >= kMaxDate) return false;
  std::int64_t day = static_cast<std::int64_t>(std::trunc(oleDate));
  const double fraction = std::fabs(oleDate - static_cast<double>(day));
  std::int64_t millis = wholeSeconds ? std::llround(fraction * 86400.0) * 1000
                                     : std::llround(fraction * static_cast<double>(detail::kMillisPerDay));
  if (millis >= detail::kMillisPerDay) {  // rounded up to midnight: the next day begins
    millis -= detail::kMillisPerDay;
    ++day;
  }
  const SYSTEMTIME fields = detail::FieldsOf(civil::kDays1899 + day, millis);
  if (fields.wYear > kMaxYear) return false;
  *st = fields;
  return true;
}

}  // namespace dab::time
