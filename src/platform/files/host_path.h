#pragma once
// A PC path resolved to a host path: drive map, then each component matched on disk (exactly
// first, then without regard to case). Components after the first missing one are kept as
// given.

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/files/pc_files.h"

namespace dab::files::detail {

struct HostPath {
  std::filesystem::path full;    // the host path
  std::filesystem::path folder;  // the host folder holding the last component (empty for a root)
  std::string leaf;              // the last component as found on disk, or as given
  std::string givenLeaf;         // the last component as the PC path spells it
  bool isRoot = false;           // a drive, share or host root, or the current folder
  bool folderExists = false;     // every folder on the way was found
  bool exists = false;           // the last component (or the root) was found

  // Windows' "not found" for this path: a missing name or a missing folder on the way.
  DWORD MissingError() const { return folderExists ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND; }
  ErrnoContext Context(FileOp op = FileOp::kFile) const { return ErrnoContext{op, !folderExists}; }
};

DWORD ResolvePcPath(std::u16string_view pcPath, HostPath* out);

}  // namespace dab::files::detail
