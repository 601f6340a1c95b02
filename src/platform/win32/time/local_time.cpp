// Local time through the system's time-zone rules.

#include "platform/time/filetime.h"
#include "platform/win32/time/kernel32_time.h"

namespace dab::time {

bool FileTimeToLocalFileTime(const FILETIME& utc, FILETIME* local) {
  std::uint64_t ticks = 0;
  if (!win32::UtcTicksToLocalTicks(ToTicks(utc), &ticks)) return false;
  *local = FromTicks(ticks);
  return true;
}

bool LocalFileTimeToFileTime(const FILETIME& local, FILETIME* utc) {
  std::uint64_t ticks = 0;
  if (!win32::LocalTicksToUtcTicks(ToTicks(local), &ticks)) return false;
  *utc = FromTicks(ticks);
  return true;
}

void GetLocalTime(SYSTEMTIME* st) {
  FILETIME local{};
  if (FileTimeToLocalFileTime(GetSystemTimeAsFileTime(), &local)) FileTimeToSystemTime(local, st);
}

}  // namespace dab::time
