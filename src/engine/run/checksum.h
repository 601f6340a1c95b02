#pragma once
// The checksum the catalogue keeps with a copy: the sum of the file's bytes taken as unsigned
// values, wrapping at 2^32 ("abc" gives 294).

#include <cstdint>
#include <span>

namespace dab::engine {

class RunningChecksum {
 public:
  void Add(std::span<const std::uint8_t> bytes) {
    for (std::uint8_t b : bytes) sum_ += b;
  }
  std::uint32_t Value() const { return sum_; }
  void Reset() { sum_ = 0; }

 private:
  std::uint32_t sum_ = 0;
};

}  // namespace dab::engine
