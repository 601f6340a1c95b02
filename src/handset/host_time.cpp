/*
 * Converts between host file times and FILETIMEs by moving 100-nanosecond ticks between the 1970
 * and 1601 epochs.
 */
#include "handset/host_time.h"

#include <chrono>

namespace dab::handset {

FILETIME ToFileTime(std::filesystem::file_time_type time) {
  using namespace std::chrono;
  const auto since1970 = duration_cast<nanoseconds>(file_clock::to_sys(time).time_since_epoch()).count();
  // Anything finer than a tick is dropped: 1,250 ns after 1970 becomes 12 ticks, which
  // FromFileTime turns back into 1,200 ns.
  const long long ticks = since1970 / 100 + static_cast<long long>(dab::time::kUnixEpochTicks);
  return dab::time::FromTicks(ticks < 0 ? 0 : static_cast<std::uint64_t>(ticks));
}

std::filesystem::file_time_type FromFileTime(FILETIME time) {
  using namespace std::chrono;
  const long long since1970 =
      static_cast<long long>(dab::time::ToTicks(time)) - static_cast<long long>(dab::time::kUnixEpochTicks);
  const sys_time<nanoseconds> sys{nanoseconds(since1970 * 100)};
  return file_clock::from_sys(sys);
}

}  // namespace dab::handset
