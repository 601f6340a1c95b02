/*
 * Builds BSTRs on malloc and free, handing out a pointer 4 bytes into the block. Allocation writes
 * the byte count there, the length query reads it back and freeing steps back over it. A non-null
 * pointer passed to either must therefore come from these allocators.
 */
#include "platform/base/bstr.h"

#include <cstdlib>
#include <cstring>

// Layout: [4-byte length in bytes][text units][NUL]; the BSTR points at the text.
BSTR SysAllocStringLen(const OLECHAR* text, unsigned int length) {
  // Three units take 4 + (3 + 1) * 2 = 12 bytes.
  const std::size_t bytes = sizeof(std::uint32_t) + (static_cast<std::size_t>(length) + 1) * sizeof(OLECHAR);
  auto* block = static_cast<unsigned char*>(std::malloc(bytes));
  if (!block) return nullptr;
  const std::uint32_t byteLength = length * sizeof(OLECHAR);
  std::memcpy(block, &byteLength, sizeof byteLength);
  auto* units = reinterpret_cast<OLECHAR*>(block + sizeof(std::uint32_t));
  // Null text is allowed and gives a zero-filled string of the requested length.
  if (text) {
    std::memcpy(units, text, length * sizeof(OLECHAR));
  } else {
    std::memset(units, 0, length * sizeof(OLECHAR));
  }
  units[length] = 0;
  return units;
}

BSTR SysAllocString(const OLECHAR* text) {
  if (!text) return nullptr;
  unsigned int length = 0;
  while (text[length] != 0) ++length;
  return SysAllocStringLen(text, length);
}

void SysFreeString(BSTR text) {
  if (text) std::free(reinterpret_cast<unsigned char*>(text) - sizeof(std::uint32_t));
}

// Reads the stored count instead of looking for a NUL, so embedded NULs are counted.
unsigned int SysStringLen(BSTR text) {
  if (!text) return 0;
  std::uint32_t byteLength = 0;
  std::memcpy(&byteLength, reinterpret_cast<unsigned char*>(text) - sizeof(std::uint32_t), sizeof byteLength);
  return byteLength / sizeof(OLECHAR);
}
