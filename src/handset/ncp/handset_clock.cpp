#include "handset/ncp/handset_clock.h"

namespace dab::handset::ncp {

using time::FileTimeToHandsetTime;
using time::HandsetTimeToFileTime;
using time::kHandsetTimeK;
using time::ToTicks;

namespace {

constexpr std::int64_t kMicrosPerMinute = 60'000'000;
// FILETIME ticks (100 ns) between 1601-01-01 and 1970-01-01.
constexpr std::int64_t kUnixEpochTicks = 116'444'736'000'000'000;

std::int64_t UnixSeconds(FILETIME utc) {
  return (static_cast<std::int64_t>(ToTicks(utc)) - kUnixEpochTicks) / 10'000'000;
}

}  // namespace

int HandsetClock::OffsetAt(std::int64_t utcSeconds) const {
  if (offset_) return *offset_;
  const std::int64_t ticks = utcSeconds * 10'000'000 + kUnixEpochTicks;
  if (ticks < 0) return 0;
  FILETIME local{};
  if (!time::FileTimeToLocalFileTime(time::FromTicks(static_cast<std::uint64_t>(ticks)), &local)) return 0;
  return static_cast<int>((static_cast<std::int64_t>(ToTicks(local)) - ticks) / (60 * 10'000'000LL));
}

FILETIME HandsetClock::ToUtc(std::uint64_t handsetLocal) const {
  const auto local = static_cast<std::int64_t>(handsetLocal);
  // The offset is looked up at the local time read as UTC, then once more at the instant found,
  // which settles it everywhere but within the hour a clock is put back.
  const FILETIME guess = HandsetTimeToFileTime(local);
  std::int64_t utc = local - OffsetAt(UnixSeconds(guess)) * kMicrosPerMinute;
  utc = local - OffsetAt(UnixSeconds(HandsetTimeToFileTime(utc))) * kMicrosPerMinute;
  if (utc < kHandsetTimeK) utc = kHandsetTimeK;
  return HandsetTimeToFileTime(utc);
}

std::uint64_t HandsetClock::FromUtc(FILETIME utc) const {
  const std::int64_t handset = FileTimeToHandsetTime(utc) + OffsetAt(UnixSeconds(utc)) * kMicrosPerMinute;
  return static_cast<std::uint64_t>(handset);
}

}  // namespace dab::handset::ncp
