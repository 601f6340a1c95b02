#pragma once
// Extended attributes of an entry named relative to an open folder (getxattrat and listxattrat,
// Linux 6.13), so that a listing does not resolve each entry's path again. Where the kernel has no
// such call they answer -1 with errno ENOSYS, and after the first such answer they no longer try:
// the caller then reads the attribute by its path.

#include <sys/types.h>

#include <cstddef>

namespace dab::files {

// The value of `attribute` of `name` in `folderFd` (a link is followed, as getxattr does).
ssize_t GetXattrAt(int folderFd, const char* name, const char* attribute, char* buffer, std::size_t size);
// The attribute names of `name` in `folderFd`, not following a link (as llistxattr).
ssize_t ListXattrAt(int folderFd, const char* name, char* names, std::size_t size);

}  // namespace dab::files
