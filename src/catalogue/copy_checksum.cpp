#include "catalogue/copy_checksum.h"

#include <array>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/files/pc_files.h"

namespace dab::catalogue {

// Every fetched byte passes through here, so the sum takes sixteen bytes a step where the
// processor can (the sum of absolute differences from zero is the sum of the bytes).
void RecordChecksum::Add(std::span<const std::uint8_t> bytes) {
  const std::uint8_t* p = bytes.data();
  std::size_t left = bytes.size();
  std::uint64_t total = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  __m128i lanes = zero;
  for (; left >= 16; p += 16, left -= 16) {
    lanes = _mm_add_epi64(lanes, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), zero));
  }
  total = static_cast<std::uint64_t>(_mm_cvtsi128_si64(lanes)) +
          static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(lanes, lanes)));
#endif
  for (; left > 0; ++p, --left) total += *p;
  sum_ += static_cast<std::uint32_t>(total);  // the sum wraps at 2^32
}

DWORD SumCopy(std::u16string_view pcPath, RecordChecksum* sum, std::uint64_t* bytes) {
  *bytes = 0;
  files::File file;
  if (DWORD rc = files::File::OpenExisting(pcPath, &file)) return rc;
  std::array<std::uint8_t, 1 << 16> buffer{};
  for (;;) {
    std::size_t got = 0;
    if (DWORD rc = file.Read(buffer, &got)) return rc;
    if (got == 0) return ERROR_SUCCESS;
    sum->Add(std::span<const std::uint8_t>(buffer.data(), got));
    *bytes += got;
  }
}

}  // namespace dab::catalogue
