#pragma once
// stat with the birth time, and the FindData of a host entry.

#include <fcntl.h>
#include <sys/stat.h>

#include <string>

#include "platform/files/pc_files.h"

namespace dab::files::detail {

// statx of `path` relative to `dirfd` (AT_FDCWD, or the descriptor itself with an empty path and
// AT_EMPTY_PATH); `birth` gets the creation time, or the last-write time where the file system
// keeps none. False with errno set on failure.
bool StatWithBirth(int dirfd, const char* path, int flags, struct stat* st, FILETIME* birth);

// The details FindFirstFile gives: attributes, size (0 for a folder) and the three times.
// `attributeTarget` is the path (or descriptor) the DOSATTRIB value is read from.
FindData FindDataOf(std::u16string name, const struct stat& st, const FILETIME& birth, const char* path);
// The same for an entry `entryName` of the open folder `folderFd` (`path` names it too).
FindData FindDataOf(std::u16string name, const struct stat& st, const FILETIME& birth, const char* path,
                    int folderFd, const char* entryName);

// The same without the stored attributes (FindEntryKinds): no more than the status tells.
FindData KindDataOf(std::u16string name, const struct stat& st, const FILETIME& birth);

// Host time of a FILETIME for utimensat; a null or zero FILETIME leaves the time alone.
struct timespec HostTimeOrOmit(const FILETIME* time);

}  // namespace dab::files::detail
