#pragma once
// Kept folders held open (O_PATH), so that an operation on an entry of a folder just checked
// names the entry relative to the folder instead of walking its whole host path again: a walk
// of a deep path costs more than the look-up of the entry itself. Only a few are held at once
// (the folders in use: a fetch fills one folder after another), each checked when it is opened
// to be the folder the kept folder names (device and inode).

#include <memory>

#include "platform/files/folder_cache.h"
#include "platform/files/name_index.h"

namespace dab::files::detail {

class OpenFolder {
 public:
  explicit OpenFolder(int fd) : fd_(fd) {}
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;
  ~OpenFolder();
  int fd() const { return fd_; }

 private:
  int fd_;
};

// The kept folder held open; null when it cannot be opened as that folder.
std::shared_ptr<const OpenFolder> HoldOpen(const CachedFolder& folder);
// Lets go of every folder held (they stay open while an operation uses them).
void ForgetOpenFolders();

// The stamp of a folder held open.
FolderStamp StampOf(const OpenFolder& folder);

}  // namespace dab::files::detail
