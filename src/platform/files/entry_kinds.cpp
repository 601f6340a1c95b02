// The attributes a walk of kinds gives, on every platform.

#include "platform/files/pc_files.h"

namespace dab::files {

DWORD KindAttributes(DWORD attributes) {
  DWORD kept = attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) kept |= attributes & FILE_ATTRIBUTE_READONLY;
  return kept == 0 ? FILE_ATTRIBUTE_NORMAL : kept;
}

}  // namespace dab::files
