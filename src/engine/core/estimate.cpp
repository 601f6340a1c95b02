/*
 * Estimates the seconds left by scaling an earlier run's throughput to the present link speed and
 * rounding down to a multiple of 5. The overload at the end takes the figures from the engine
 * state.
 */
#include "engine/core/estimate.h"

#include <limits>

namespace dab::engine {

LONG EstimateSeconds(const EstimateFigures& figures, LONG percent) {
  constexpr LONG kFloor = 5;
  const std::int64_t inProgress =
      static_cast<std::int64_t>(figures.singleFileSize * static_cast<std::uint64_t>(percent) / 100);
  // With 1000 bytes to copy, 200 copied and a 400-byte file at 50 percent, 1000 - 200 - 200 = 600
  // remain.
  const std::int64_t remaining = figures.bytesToCopy - inProgress - figures.bytesCopied;
  // Nothing measured yet, nothing left, or no link speed to scale by: the floor.
  if (figures.bytesPerSecond == 0 || remaining <= 0 || figures.currentBaudRate == 0) return kFloor;

  // remaining × previous / (current × throughput) without overflow.
  __extension__ using Wide = unsigned __int128;
  // 600000 bytes, at 10000 bytes per second measured at 9600 baud and a link now at 19200, take
  // 600000 * 9600 / (19200 * 10000) = 30 seconds.
  const Wide seconds = static_cast<Wide>(remaining) * figures.previousBaudRate /
                       (static_cast<Wide>(figures.currentBaudRate) * figures.bytesPerSecond);
  // The largest multiple of 5 that a LONG holds; capping before the cast keeps a huge estimate
  // from overflowing.
  constexpr Wide kLargest = std::numeric_limits<LONG>::max() / kFloor * kFloor;
  const LONG whole = seconds > kLargest ? static_cast<LONG>(kLargest) : static_cast<LONG>(seconds);
  const LONG rounded = whole - whole % kFloor;
  return rounded == 0 ? kFloor : rounded;
}

}  // namespace dab::engine

#include "engine/core/engine_state.h"

namespace dab::engine {

LONG EstimateSeconds(const EngineState& state, LONG percent) {
  EstimateFigures figures;
  figures.singleFileSize = state.SingleFileSize;
  figures.bytesToCopy = state.BytesToCopy;
  figures.bytesCopied = state.BytesCopied;
  figures.bytesPerSecond = state.BytesPerSecond;
  figures.previousBaudRate = state.PreviousBaudRate;
  // A negative rate becomes 0, which gives the floor, instead of wrapping to a huge unsigned
  // speed.
  figures.currentBaudRate = state.CurrentBaudRate < 0 ? 0 : static_cast<std::uint32_t>(state.CurrentBaudRate);
  return EstimateSeconds(figures, percent);
}

}  // namespace dab::engine
