// ISO 8601 texts in UTC for scripts: "2026-12-22T14:03:07Z", with milliseconds when the time
// has them ("2026-12-22T14:03:07.250Z").

#include <cstdio>
#include <string>

#include "platform/time/filetime.h"

namespace dab::time {

std::string FormatIso8601Utc(const SYSTEMTIME& st) {
  char buffer[32];
  int length = 0;
  // Zero milliseconds choose the form without a fraction; 5 prints as .005, padded so that it
  // reads as thousandths.
  if (st.wMilliseconds != 0) {
    length = std::snprintf(buffer, sizeof buffer, "%04u-%02u-%02uT%02u:%02u:%02u.%03uZ", unsigned{st.wYear},
                           unsigned{st.wMonth}, unsigned{st.wDay}, unsigned{st.wHour}, unsigned{st.wMinute},
                           unsigned{st.wSecond}, unsigned{st.wMilliseconds});
  } else {
    length = std::snprintf(buffer, sizeof buffer, "%04u-%02u-%02uT%02u:%02u:%02uZ", unsigned{st.wYear},
                           unsigned{st.wMonth}, unsigned{st.wDay}, unsigned{st.wHour}, unsigned{st.wMinute},
                           unsigned{st.wSecond});
  }
  return std::string(buffer, static_cast<std::size_t>(length > 0 ? length : 0));
}

std::string FormatIso8601Utc(const FILETIME& ft) {
  SYSTEMTIME st;
  // Ticks below a millisecond are dropped by this conversion, so 9,999 ticks past a whole second
  // print without a fraction.
  if (!FileTimeToSystemTime(ft, &st)) return {};
  return FormatIso8601Utc(st);
}

std::string FormatOleDateIso8601(double oleDate) {
  SYSTEMTIME st;
  // The default wholeSeconds rounds to the second, so the text has no fraction: 1.5 gives
  // 1899-12-31T12:00:00Z. NaN, infinities and dates outside the OLE range give an empty string.
  if (!VariantTimeToSystemTime(oleDate, &st)) return {};
  return FormatIso8601Utc(st);
}

}  // namespace dab::time
