/*
 * Turns what the host reports about an entry into Windows-style details. StatWithBirth makes one
 * statx call and fills a struct stat and a creation time; such a pair then goes to FindDataOf or
 * KindDataOf, which choose the attributes differently and share DataOf for the rest.
 * HostTimeOrOmit goes the other way, from FILETIME to host time.
 */
#include "platform/files/host_stat.h"

#include <sys/sysmacros.h>

#include <utility>

#include "platform/files/attributes.h"

namespace dab::files::detail {

bool StatWithBirth(int dirfd, const char* path, int flags, struct stat* st, FILETIME* birth) {
  struct statx sx {};
  // On failure neither output has been written, and errno is still the one statx set.
  if (statx(dirfd, path, flags, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) return false;
  *st = {};
  // Fields not copied here, such as st_blocks and st_rdev, stay zero, so callers can't rely on
  // them.
  st->st_dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
  st->st_ino = sx.stx_ino;
  st->st_mode = sx.stx_mode;
  st->st_nlink = sx.stx_nlink;
  st->st_uid = sx.stx_uid;
  st->st_gid = sx.stx_gid;
  st->st_size = static_cast<off_t>(sx.stx_size);
  st->st_atim = {static_cast<time_t>(sx.stx_atime.tv_sec), static_cast<long>(sx.stx_atime.tv_nsec)};
  st->st_mtim = {static_cast<time_t>(sx.stx_mtime.tv_sec), static_cast<long>(sx.stx_mtime.tv_nsec)};
  st->st_ctim = {static_cast<time_t>(sx.stx_ctime.tv_sec), static_cast<long>(sx.stx_ctime.tv_nsec)};
  // Asking for STATX_BTIME does not guarantee it: stx_mask tells whether the file system really
  // gave one.
  const bool hasBirth = (sx.stx_mask & STATX_BTIME) != 0;
  const struct timespec created =
      hasBirth ? timespec{static_cast<time_t>(sx.stx_btime.tv_sec), static_cast<long>(sx.stx_btime.tv_nsec)}
               : st->st_mtim;
  *birth = time::FromTimespec(created);
  return true;
}

FindData FindDataOf(std::u16string name, const struct stat& st, const FILETIME& birth, const char* path) {
  return FindDataOf(std::move(name), st, birth, path, -1, nullptr);
}

namespace {

FindData DataOf(std::u16string name, DWORD attributes, const struct stat& st, const FILETIME& birth) {
  FindData data;
  data.name = std::move(name);
  data.attributes = attributes;
  // A host folder has a size of its own, often 4096, which is replaced by 0.
  data.size = S_ISDIR(st.st_mode) ? 0 : static_cast<std::uint64_t>(st.st_size);
  data.creationTime = birth;
  data.lastAccessTime = time::FromTimespec(st.st_atim);
  data.lastWriteTime = time::FromTimespec(st.st_mtim);
  return data;
}

}  // namespace

FindData FindDataOf(std::u16string name, const struct stat& st, const FILETIME& birth, const char* path,
                    int folderFd, const char* entryName) {
  // A link that is described by itself has no attributes of its own: its path's extended
  // attributes would be its target's.
  const DWORD attributes = S_ISLNK(st.st_mode) ? FILE_ATTRIBUTE_REPARSE_POINT
                                               : AttributesOf(AttributeTarget{-1, path, folderFd, entryName}, st);
  return DataOf(std::move(name), attributes, st, birth);
}

FindData KindDataOf(std::u16string name, const struct stat& st, const FILETIME& birth) {
  return DataOf(std::move(name), S_ISLNK(st.st_mode) ? FILE_ATTRIBUTE_REPARSE_POINT : KindAttributesOf(st), st, birth);
}

struct timespec HostTimeOrOmit(const FILETIME* time) {
  // UTIME_OMIT in tv_nsec makes utimensat ignore tv_sec and keep that one time, so access and
  // write times can be set independently.
  if (!time || time::ToTicks(*time) == 0) return timespec{0, UTIME_OMIT};
  return time::ToTimespec(*time);
}

}  // namespace dab::files::detail
