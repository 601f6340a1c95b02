#pragma once
// Which CopyList files the next batched request asks for. A reply carries at most 40,934 payload
// bytes: a file costs its size plus 5 (status byte and chunk length), the rest of a file in
// progress its remaining size plus 4.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace dab::engine {

inline constexpr std::int64_t kReplyBudget = 40'934;
inline constexpr std::int64_t kContinuationBudget = 40'930;

struct FetchCandidates {
  std::size_t entries = 0;
  std::function<std::uint32_t(std::size_t)> sizeAt;
  // Entries that may not be fetched (the scan's own problem entries) are passed over.
  std::function<bool(std::size_t)> wanted;
};

// `from`: the first index that may be requested (the one after the file in progress, if any);
// `bytesLeftInFile`: what the file in progress still expects (0 between files). The indexes
// requested, in order; empty when only a continuation is expected or nothing is left.
std::vector<std::size_t> PlanFetch(const FetchCandidates& candidates, std::size_t from, std::uint32_t bytesLeftInFile);

}  // namespace dab::engine
