#pragma once
// The checksum a record keeps of its copy: the sum of the copy's bytes taken as unsigned values,
// wrapping at 2^32 ("abc" gives 294). The engine sums a file as it writes it; a reader of the
// backup (a check of the copies) sums it again from the disk.

#include <cstdint>
#include <span>
#include <string_view>

#include "platform/base/win_types.h"

namespace dab::catalogue {

class RecordChecksum {
 public:
  void Add(std::span<const std::uint8_t> bytes);
  std::uint32_t Value() const { return sum_; }
  void Reset() { sum_ = 0; }
  // As the record holds it (CheckSum is a signed 32-bit column).
  LONG RecordValue() const { return static_cast<LONG>(sum_); }

 private:
  std::uint32_t sum_ = 0;
};

// Reads the PC file and sums it; *bytes gets its length. A Win32 error when it cannot be read.
DWORD SumCopy(std::u16string_view pcPath, RecordChecksum* sum, std::uint64_t* bytes);

}  // namespace dab::catalogue
