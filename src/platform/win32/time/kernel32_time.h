#pragma once
// The kernel32 time calls, under neutral names: times are FILETIME ticks (100 ns since 1601 UTC)
// and calendar fields in SYSTEMTIME's order.

#include <array>
#include <cstdint>
#include <string>

namespace dab::win32 {

// Year, month, day of week, day, hour, minute, second, milliseconds.
using CalendarFields = std::array<std::uint16_t, 8>;

bool UtcTicksToLocalTicks(std::uint64_t utc, std::uint64_t* local);
bool LocalTicksToUtcTicks(std::uint64_t local, std::uint64_t* utc);
// The user's locale's short date, a space and its time; empty when the fields are no date.
std::u16string FormatUserDateTime(const CalendarFields& fields);

}  // namespace dab::win32
