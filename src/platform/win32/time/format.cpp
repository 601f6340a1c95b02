// "Date then time" in the user's locale, as the system's regional settings give it.

#include "platform/time/calendar_fields.h"
#include "platform/time/filetime.h"
#include "platform/win32/time/kernel32_time.h"

namespace dab::time {

std::u16string FormatDateTime(const SYSTEMTIME& st) {
  if (!detail::ValidFields(st, 1601, 30827)) return {};
  return win32::FormatUserDateTime({st.wYear, st.wMonth, st.wDayOfWeek, st.wDay, st.wHour, st.wMinute, st.wSecond,
                                    st.wMilliseconds});
}

}  // namespace dab::time
