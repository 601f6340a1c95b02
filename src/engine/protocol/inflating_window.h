#pragma once
// A compressed reply payload inflated as it is parsed: the parser sees a window of the inflated
// bytes, which moves forward as it reads, so that a drive's listing is never held inflated
// whole. The stream is known to inflate to exactly its announced length before a window is made.

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

#include "platform/base/win_types.h"

namespace dab::engine {

class InflatingWindow {
 public:
  // `compressed` must inflate to exactly `length` bytes (the reply reader checks that first).
  InflatingWindow(std::vector<BYTE> compressed, std::size_t length);
  ~InflatingWindow();
  InflatingWindow(const InflatingWindow&) = delete;
  InflatingWindow& operator=(const InflatingWindow&) = delete;

  std::size_t Length() const { return length_; }
  // The bytes [from, from + count) of the inflated payload, valid until the next Hold. False
  // when they lie past its end, or before what the window still holds.
  bool Hold(std::size_t from, std::size_t count, const BYTE** bytes);

  // Keeps every byte from `from` on in the window until the pin is moved again (a parser that
  // must come back to an earlier record). Returns the earlier pin, for the parser to put back;
  // kNoPin keeps nothing behind the read position.
  static constexpr std::size_t kNoPin = static_cast<std::size_t>(-1);
  std::size_t Pin(std::size_t from);

 private:
  bool InflateMore(std::size_t upTo);

  struct Stream;
  std::vector<BYTE> compressed_;
  std::unique_ptr<Stream> stream_;
  std::size_t length_;
  std::vector<BYTE> window_;
  std::size_t base_ = 0;  // payload position of window_[0]
  std::size_t pin_ = kNoPin;
};

}  // namespace dab::engine
