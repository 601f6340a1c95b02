#include "engine/core/estimate.h"

#include <limits>

namespace dab::engine {

namespace {

// floor(a × b / d) for d > 0, or `cap` when that is larger, with 64-bit arithmetic only (a
// 32-bit build has no 128-bit type): the product is formed as two 64-bit halves and divided bit by
// bit.
std::uint64_t MulDivFloorCapped(std::uint64_t a, std::uint32_t b, std::uint64_t d, std::uint64_t cap) {
  const std::uint64_t low = (a & 0xFFFFFFFFu) * b;
  const std::uint64_t high = (a >> 32) * b;
  std::uint64_t lo = low + (high << 32);
  const std::uint64_t hi = (high >> 32) + (lo < low ? 1 : 0);
  if (hi >= d) return cap;  // the quotient has 64 bits or more
  std::uint64_t remainder = 0, quotient = 0;
  for (int bit = 127; bit >= 0; --bit) {
    const bool carry = (remainder >> 63) != 0;
    const std::uint64_t next = bit >= 64 ? (hi >> (bit - 64)) & 1 : (lo >> bit) & 1;
    remainder = (remainder << 1) | next;
    quotient <<= 1;
    // With the carry, the true remainder is at least 2^64 > d; the subtraction wraps into place.
    if (carry || remainder >= d) {
      remainder -= d;
      quotient |= 1;
    }
  }
  return quotient > cap ? cap : quotient;
}

}  // namespace

LONG EstimateSeconds(const EstimateFigures& figures, LONG percent) {
  constexpr LONG kFloor = 5;
  const std::int64_t inProgress =
      static_cast<std::int64_t>(figures.singleFileSize * static_cast<std::uint64_t>(percent) / 100);
  const std::int64_t remaining = figures.bytesToCopy - inProgress - figures.bytesCopied;
  // Nothing measured yet, nothing left, or no link speed to scale by: the floor.
  if (figures.bytesPerSecond == 0 || remaining <= 0 || figures.currentBaudRate == 0) return kFloor;

  // remaining × previous / (current × throughput) without overflow (the divisor, a product of
  // two 32-bit numbers, fits in 64 bits).
  constexpr std::uint64_t kLargest = std::numeric_limits<LONG>::max() / kFloor * kFloor;
  const std::uint64_t divisor = static_cast<std::uint64_t>(figures.currentBaudRate) * figures.bytesPerSecond;
  const LONG whole = static_cast<LONG>(
      MulDivFloorCapped(static_cast<std::uint64_t>(remaining), figures.previousBaudRate, divisor, kLargest));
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
