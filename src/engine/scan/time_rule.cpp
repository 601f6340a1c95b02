/*
 * Decides whether a PC copy still matches its handset file, and turns handset times into the
 * FILETIME form that this comparison takes.
 */
#include "engine/scan/time_rule.h"

namespace dab::engine {

bool IsUnchangedCopy(const FILETIME& pcLastWrite, std::uint64_t pcSize, const FILETIME& handsetModified,
                     std::uint64_t handsetSize) {
  if (pcSize != handsetSize) return false;
  SYSTEMTIME pc;
  SYSTEMTIME handset;
  if (!time::FileTimeToSystemTime(pcLastWrite, &pc) || !time::FileTimeToSystemTime(handsetModified, &handset))
    return false;
  if (pc.wYear != handset.wYear || pc.wMonth != handset.wMonth || pc.wDay != handset.wDay ||
      pc.wHour != handset.wHour || pc.wMinute != handset.wMinute)
    return false;
  // The minute already matches, so nothing carries over: handset 10:00:59 against PC 10:01:00
  // counts as changed.
  const int later = static_cast<int>(pc.wSecond) - static_cast<int>(handset.wSecond);
  return later >= 0 && later <= 2;
}

FILETIME HandsetTimeToFileTime(std::uint64_t handsetTime) {
  // Microseconds times 10 give FILETIME's 100-nanosecond ticks.
  return time::FromTicks((handsetTime - static_cast<std::uint64_t>(time::kHandsetTimeK)) * 10);
}

}  // namespace dab::engine
