/*
 * Reads the planned crash point once from the environment, counts the arrivals at it and ends the
 * process at the chosen one.
 */
#include "platform/base/crash_point.h"

#if DABACKUP_CRASH_POINTS

#include <atomic>
#include <cstdlib>
#include <string>
#include <string_view>

namespace dab::crash {
namespace {

struct Planned {
  std::string name;  // empty: no crash point
  long at = 1;
};

Planned ReadPlan() {
  Planned plan;
  const char* text = std::getenv(kCrashPointVariable);
  if (text == nullptr) return plan;
  std::string_view value(text);
  if (const auto at = value.find('@'); at != std::string_view::npos) {
    // "fetch.renamed@3" gives at = 3; text without a number gives 0, which the count, starting at
    // 1, does not meet.
    plan.at = std::strtol(std::string(value.substr(at + 1)).c_str(), nullptr, 10);
    value = value.substr(0, at);
  }
  plan.name = value;
  return plan;
}

}  // namespace

void Point(const char* name) {
  // Read at the first call to any point; later changes to the variable have no effect.
  static const Planned plan = ReadPlan();
  static std::atomic<long> reached{0};
  if (plan.name.empty() || plan.name != name) return;
  if (++reached == plan.at) detail::EndAtOnce();
}

}  // namespace dab::crash

#endif
