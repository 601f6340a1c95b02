#include "catalogue/copy_checksum.h"

#include <array>

#include "platform/files/pc_files.h"

namespace dab::catalogue {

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
