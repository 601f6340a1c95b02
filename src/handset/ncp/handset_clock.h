#pragma once
// The handset's clock: its files' times are microseconds since year 0 in the handset's local
// time. A fixed offset from UTC when the user set one, else the PC's own time zone (the handset
// is then taken to be set to the PC's zone, daylight saving included).

#include <cstdint>
#include <optional>

#include "platform/time/filetime.h"

namespace dab::handset::ncp {

class HandsetClock {
 public:
  explicit HandsetClock(std::optional<int> utcOffsetMinutes = std::nullopt) : offset_(utcOffsetMinutes) {}

  FILETIME ToUtc(std::uint64_t handsetLocal) const;
  std::uint64_t FromUtc(FILETIME utc) const;

 private:
  // Minutes the handset's clock is ahead of UTC at the moment `utcSeconds` (Unix time).
  int OffsetAt(std::int64_t utcSeconds) const;

  std::optional<int> offset_;
};

}  // namespace dab::handset::ncp
