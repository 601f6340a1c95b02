#pragma once
// A PC path resolved to a host path: drive map, then each component matched on disk (exactly
// first, then without regard to case). Components after the first missing one are kept as
// given.

#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/files/folder_cache.h"
#include "platform/files/name_index.h"
#include "platform/files/open_folder.h"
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
  // Below a ConfinedFolder (confined.h): the last component lies in a confined folder, so it is
  // never followed; isLink when it is a symbolic link there (described and deleted as itself,
  // never read, written or entered); contentsConfined when the entries of the path, taken as a
  // folder, lie in a confined folder (it is one, or lies below one).
  bool confined = false;
  bool isLink = false;
  bool contentsConfined = false;
  // The stamp of `folder` taken when the last component was looked up without being found as
  // given (invalid otherwise): a change made right after may take it as its "before" stamp.
  FolderStamp folderStamp;
  // What lstat showed of the last component while it was looked up (leafKnown), so that an
  // operation need not look again.
  struct stat leafStat {};
  bool leafKnown = false;
  // The kept folder the resolution found still there (folder_cache.h), with the key it is kept
  // under and its stamp from that check: another path of the same folder resolved right after
  // may take it as it is.
  std::string keptKey;
  std::optional<CachedFolder> kept;
  FolderStamp keptStamp;
  // That folder held open (open_folder.h): operations on the last component go relative to it.
  std::shared_ptr<const OpenFolder> opened;

  // The folder holding the last component, held open, when the path ends with that component
  // (an operation on it may then go relative to the folder); null otherwise.
  const OpenFolder* LeafFolder() const { return opened && full.filename() == leaf ? opened.get() : nullptr; }

  // Windows' "not found" for this path: a missing name or a missing folder on the way.
  DWORD MissingError() const { return folderExists ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND; }
  ErrnoContext Context(FileOp op = FileOp::kFile) const { return ErrnoContext{op, !folderExists}; }
};

// ERROR_STOPPED_ON_SYMLINK when a folder on the way is a symbolic link in a confined folder.
// `sibling`: a path just resolved; when its folder is this path's folder and was found kept, it
// is taken without looking at the disk again.
DWORD ResolvePcPath(std::u16string_view pcPath, HostPath* out, const HostPath* sibling = nullptr);

// `pcPath` resolved in the folder of `sibling` (the resolution of `siblingPc`), held open, when
// both name the same PC folder and that folder is a confined one: only the last component is
// looked up, relative to the folder. False (nothing done) when it does not apply; the caller
// resolves the path then.
bool ResolveBeside(const HostPath& sibling, std::u16string_view siblingPc, std::u16string_view pcPath, HostPath* out);

// The stamp of the folder holding the last component, taken now (through the folder held open
// when there is one).
FolderStamp StampOfFolder(const HostPath& path);

// The open flags that keep a file operation on the resolved entry itself: O_NOFOLLOW in a
// confined folder (0 elsewhere).
int NoFollowFlags(const HostPath& path);
// An errno of an operation made with NoFollowFlags as Windows reports it: ELOOP there means the
// entry became a link after the path was resolved.
DWORD NoFollowError(const HostPath& path, int error, FileOp op = FileOp::kFile);

}  // namespace dab::files::detail
