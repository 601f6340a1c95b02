#pragma once
// When a PC copy counts as up to date, and the handset's clock.

#include <cstdint>

#include "platform/time/filetime.h"

namespace dab::engine {

// A PC copy is unchanged when its last-write time falls in the same minute (year, month, day,
// hour and minute in UTC) as the handset's time and 0 to 2 seconds after it. Milliseconds and
// sizes are not compared; a time that has no calendar form counts as changed.
bool IsUnchangedCopy(const FILETIME& pcLastWrite, const FILETIME& handsetModified);

// A handset time (microseconds since year 0) as a FILETIME; any 64-bit value converts (an
// absurd one wraps), since it comes from the handset.
FILETIME HandsetTimeToFileTime(std::uint64_t handsetTime);

}  // namespace dab::engine
