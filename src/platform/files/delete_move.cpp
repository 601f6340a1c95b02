// DeleteFile and MoveFileReplace.

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files/attributes.h"
#include "platform/files/changed_folders.h"
#include "platform/files/folder_cache.h"
#include "platform/files/host_path.h"
#include "platform/files/name_index.h"
#include "platform/files/work_share.h"

namespace dab::files {

DWORD DeleteFile(std::u16string_view path) {
  detail::HostPath resolved;
  if (DWORD status = detail::ResolvePcPath(path, &resolved)) return status;
  if (!resolved.exists) return resolved.MissingError();
  // In a folder held open the entry is named relative to it (no walk of the whole path).
  const detail::OpenFolder* folder = resolved.LeafFolder();
  const int at = folder ? folder->fd() : AT_FDCWD;
  const char* entry = folder ? resolved.leaf.c_str() : resolved.full.c_str();
  struct stat st = resolved.leafStat;
  if (!resolved.leafKnown && fstatat(at, entry, &st, AT_SYMLINK_NOFOLLOW) != 0)
    return Win32ErrorFromErrno(errno, resolved.Context());
  if (S_ISDIR(st.st_mode) || resolved.isRoot) return ERROR_ACCESS_DENIED;
  // Windows refuses to delete a read-only file (a link itself is never read-only).
  const detail::AttributeTarget target = folder ? detail::AttributeTarget{-1, resolved.full.c_str(), at, entry}
                                                : detail::AttributeTarget{-1, resolved.full.c_str()};
  if (!S_ISLNK(st.st_mode) && detail::IsReadOnly(target, st)) return ERROR_ACCESS_DENIED;
  const detail::FolderStamp before = detail::StampOfFolder(resolved);
  if (unlinkat(at, entry, 0) != 0) return Win32ErrorFromErrno(errno, resolved.Context());
  if (resolved.confined) detail::NoteChangedFolder(resolved.folder);
  detail::NoteRemoved(before, detail::StampOfFolder(resolved), resolved.leaf);
  return ERROR_SUCCESS;
}

void DeleteFiles(std::span<const std::u16string> paths, std::span<DWORD> results) {
  detail::ShareWaits(paths.size(), [&](std::size_t i) { results[i] = DeleteFile(paths[i]); });
}

namespace {

// The move of an entry whose path and target are resolved.
DWORD MoveResolved(const detail::HostPath& from, const detail::HostPath& to) {
  if (!from.exists) return from.MissingError();
  if (!to.folderExists) return ERROR_PATH_NOT_FOUND;
  if (from.isRoot || to.isRoot) return ERROR_ACCESS_DENIED;
  // A link in a confined folder is not carried elsewhere; one at the target is replaced as an
  // entry (rename never writes through it).
  if (from.isLink) return ERROR_STOPPED_ON_SYMLINK;
  struct stat fromSt = from.leafStat;
  if (!from.leafKnown && lstat(from.full.c_str(), &fromSt) != 0) return Win32ErrorFromErrno(errno, from.Context());

  std::filesystem::path destination = to.full;
  bool replaces = to.exists;
  if (to.exists) {
    struct stat toSt = to.leafStat;
    if (!to.leafKnown && lstat(to.full.c_str(), &toSt) != 0) return Win32ErrorFromErrno(errno, to.Context());
    if (toSt.st_dev == fromSt.st_dev && toSt.st_ino == fromSt.st_ino) {
      // The same entry: a new spelling of its name (Windows changes its case).
      destination = to.folder / to.givenLeaf;
      replaces = false;
    } else if (S_ISDIR(toSt.st_mode) || S_ISDIR(fromSt.st_mode) ||
               (!S_ISLNK(toSt.st_mode) && detail::IsReadOnly(detail::AttributeTarget{-1, to.full.c_str()}, toSt))) {
      return ERROR_ACCESS_DENIED;
    }
  }
  const bool sameFolder = from.folder == to.folder;
  // A missing target was just looked up in its folder, whose stamp then serves as "before".
  const detail::FolderStamp fromBefore =
      sameFolder && !to.exists && to.folderStamp.valid ? to.folderStamp : detail::StampOfFolder(from);
  const detail::FolderStamp toBefore = sameFolder ? fromBefore : detail::StampOfFolder(to);
  // A move between confined folders keeps the order in which they reach the disk.
  const bool ordered = from.confined && to.confined && !sameFolder;
  if (ordered) {
    if (DWORD status = detail::BeforeMoveBetween(to.folder, from.folder)) return status;
  }
  // Between folders held open, the entry is renamed relative to them (no walk of either path).
  const detail::OpenFolder* fromFolder = from.LeafFolder();
  const bool held = fromFolder != nullptr && to.opened && !destination.filename().empty();
  const int renamed = held ? renameat(fromFolder->fd(), from.leaf.c_str(), to.opened->fd(), destination.filename().c_str())
                           : rename(from.full.c_str(), destination.c_str());
  if (renamed != 0) return Win32ErrorFromErrno(errno, to.Context());
  if (ordered) {
    detail::NoteMovedBetween(to.folder, from.folder);
  } else {
    if (to.confined) detail::NoteChangedFolder(to.folder);
    if (from.confined) detail::NoteChangedFolder(from.folder);
  }
  if (S_ISDIR(fromSt.st_mode)) detail::ForgetCachedFolders();
  if (sameFolder && !replaces) {
    detail::NoteRenamedWithin(fromBefore, detail::StampOfFolder(from), from.leaf, destination.filename().string());
    return ERROR_SUCCESS;
  }
  const detail::FolderStamp afterRemoval = detail::NoteRemoved(fromBefore, detail::StampOfFolder(from), from.leaf);
  if (!replaces) {
    detail::NoteAdded(sameFolder ? afterRemoval : toBefore, sameFolder ? afterRemoval : detail::StampOfFolder(to),
                      destination.filename().string());
  }
  return ERROR_SUCCESS;
}

}  // namespace

DWORD MoveFileReplace(std::u16string_view source, std::u16string_view target) {
  detail::HostPath from, to;
  if (DWORD status = detail::ResolvePcPath(source, &from)) return status;
  if (DWORD status = detail::ResolvePcPath(target, &to, &from)) return status;
  return MoveResolved(from, to);
}

DWORD File::MoveOver(std::u16string_view target) {
  if (!place_) return ERROR_INVALID_HANDLE;
  // Made in a confined folder held open: only the entry is looked at again, relative to it;
  // anywhere else the path is resolved afresh, with every rule of a resolution.
  if (!place_->confined || place_->LeafFolder() == nullptr) {
    return MoveFileReplace(madeAt_, target);
  }
  detail::HostPath from = *place_;
  if (fstatat(from.opened->fd(), from.leaf.c_str(), &from.leafStat, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT) return ERROR_FILE_NOT_FOUND;
    return Win32ErrorFromErrno(errno, from.Context());
  }
  from.leafKnown = true;
  from.isLink = S_ISLNK(from.leafStat.st_mode);
  detail::HostPath to;
  if (DWORD status = detail::ResolvePcPath(target, &to)) return status;
  // The target's folder is checked by its own resolution; the file's folder must be that one
  // for the move to go relative to both.
  if (!to.kept || to.kept->device != from.kept->device || to.kept->inode != from.kept->inode) {
    return MoveFileReplace(madeAt_, target);
  }
  return MoveResolved(from, to);
}

}  // namespace dab::files
