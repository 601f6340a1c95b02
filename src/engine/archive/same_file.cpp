/*
 * Compares two PC files by what the file system says of them, their last-write time and size,
 * without reading any content.
 */
#include "engine/archive/same_file.h"

#include <cstdint>

#include "platform/files/pc_files.h"

namespace dab::engine {
namespace {

struct Facts {
  FILETIME lastWrite{};
  std::uint32_t sizeLow = 0;
};

bool ReadFacts(std::u16string_view path, Facts* facts) {
  files::File file;
  if (files::File::OpenExisting(path, &file) != ERROR_SUCCESS) return false;
  std::uint64_t size = 0;
  if (file.GetTimes(nullptr, nullptr, &facts->lastWrite) != ERROR_SUCCESS) return false;
  if (file.Size(&size) != ERROR_SUCCESS) return false;
  // Sizes that differ by a multiple of 4 GiB compare equal: 5 and 4294967301 both give 5.
  facts->sizeLow = static_cast<std::uint32_t>(size);
  return true;
}

}  // namespace

bool SameFile(std::u16string_view first, std::u16string_view second) {
  Facts a, b;
  // A file that cannot be opened or queried makes the answer false, so two missing files are not
  // the same either.
  return ReadFacts(first, &a) && ReadFacts(second, &b) && a.lastWrite == b.lastWrite && a.sizeLow == b.sizeLow;
}

}  // namespace dab::engine
