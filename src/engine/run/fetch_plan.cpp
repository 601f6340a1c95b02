#include "engine/run/fetch_plan.h"

namespace dab::engine {

std::vector<std::size_t> PlanFetch(const FetchCandidates& candidates, std::size_t from, std::uint32_t bytesLeftInFile) {
  std::int64_t budget = kReplyBudget;
  if (bytesLeftInFile > 0) {
    budget = bytesLeftInFile > kContinuationBudget ? 4 : kContinuationBudget - bytesLeftInFile;
  }
  // The last file added may take the budget below 0; it is still requested.
  std::vector<std::size_t> requested;
  for (std::size_t i = from; budget > 5 && i < candidates.entries; ++i) {
    if (!candidates.wanted(i)) continue;
    budget -= static_cast<std::int64_t>(candidates.sizeAt(i)) + 5;
    requested.push_back(i);
  }
  return requested;
}

}  // namespace dab::engine
