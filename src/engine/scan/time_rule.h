#pragma once
// When a PC copy counts as up to date, and the handset's clock.

#include <cstdint>

#include "platform/time/filetime.h"

namespace dab::engine {

// A PC copy is unchanged when its size is the handset file's and its last-write time falls in the
// same minute (year, month, day, hour and minute in UTC) as the handset's time and 0 to 2 seconds
// after it. Milliseconds are not compared; a time that has no calendar form counts as changed. A
// copy of another size is out of date whatever the times say (an edit within the two seconds, a
// clock set back).
bool IsUnchangedCopy(const FILETIME& pcLastWrite, std::uint64_t pcSize, const FILETIME& handsetModified,
                     std::uint64_t handsetSize);

// A handset time (microseconds since year 0) as a FILETIME; any 64-bit value converts (an
// absurd one wraps), since it comes from the handset.
FILETIME HandsetTimeToFileTime(std::uint64_t handsetTime);

}  // namespace dab::engine
