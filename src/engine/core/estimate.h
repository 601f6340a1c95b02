#pragma once
// The remaining-time figure shown with progress: never below 5 seconds and always a multiple of 5.

#include <cstdint>

#include "platform/base/win_types.h"

namespace dab::engine {

struct EstimateFigures {
  std::uint64_t singleFileSize = 0;   // the file a single-file copy works on
  std::int64_t bytesToCopy = 0;
  std::int64_t bytesCopied = 0;
  std::uint32_t bytesPerSecond = 0;   // throughput measured by an earlier run
  std::uint32_t previousBaudRate = 0;  // link speed at which that throughput was measured
  std::uint32_t currentBaudRate = 0;   // link speed of this session
};

// percent: how far the current single-file copy has got (0..100).
LONG EstimateSeconds(const EstimateFigures& figures, LONG percent);

}  // namespace dab::engine

namespace dab::engine {

struct EngineState;
// The estimate from the engine's own figures.
LONG EstimateSeconds(const EngineState& state, LONG percent);

}  // namespace dab::engine
