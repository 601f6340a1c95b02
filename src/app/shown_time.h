#pragma once
// The one form in which dabackup shows a moment to people: local time with its offset from UTC
// ("2026-12-31 20:40:57 +0100"), or with --in-utc the same in UTC ("2026-12-31 19:40:57 UTC").
// JSON carries ISO 8601 UTC instead (platform/time/filetime.h).

#include <string>

#include "platform/time/filetime.h"

namespace dab::app {

// --in-utc: show times in UTC for this process.
void ShowTimesInUtc(bool utc);

// Empty for a time of 0 (none) or one without a calendar date.
std::string FormatShownTime(const FILETIME& utc);
// An OLE Automation date read as UTC, as the catalogue keeps its dates.
std::string FormatShownOleDate(double oleDate);

}  // namespace dab::app
