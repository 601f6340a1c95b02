// ISO 8601 texts of FILETIMEs and OLE dates, as the JSON output carries them.

#include <gtest/gtest.h>

#include "platform/time/filetime.h"

namespace dab::time {
namespace {

TEST(Iso8601, FileTimesGiveUtcTextsWithMillisecondsOnlyWhenPresent) {
  EXPECT_EQ(FormatIso8601Utc(FromTicks(kUnixEpochTicks)), "1970-01-01T00:00:00Z");
  EXPECT_EQ(FormatIso8601Utc(FromTicks(0)), "1601-01-01T00:00:00Z");
  EXPECT_EQ(FormatIso8601Utc(FromTicks(kUnixEpochTicks + 2'500'000)), "1970-01-01T00:00:00.250Z");
  // 2026-12-23 14:03:07 UTC is Unix time 1798034587 (date -u -d @1798034587).
  EXPECT_EQ(FormatIso8601Utc(FromTicks(kUnixEpochTicks + 1'798'034'587ull * kTicksPerSecond)),
            "2026-12-23T14:03:07Z");
}

TEST(Iso8601, OleDatesRoundToTheSecondAndOutOfRangeGivesEmpty) {
  EXPECT_EQ(FormatOleDateIso8601(0.0), "1899-12-30T00:00:00Z");
  EXPECT_EQ(FormatOleDateIso8601(2.5), "1900-01-01T12:00:00Z");
  EXPECT_EQ(FormatOleDateIso8601(1e12), "");
  EXPECT_EQ(FormatIso8601Utc(FromTicks(~0ull)), "");
}

}  // namespace
}  // namespace dab::time
