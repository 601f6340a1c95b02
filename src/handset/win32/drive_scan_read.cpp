// Reading one folder of a drive scan on Windows: the folder is listed once, and its entries are
// looked at by their paths (there are no open folders to look at them relative to).

#include "handset/drive_scan.h"

namespace dab::handset {

// Only this thread touches `folder` until it is done; the folders among its entries are marked
// (any value but kNoFolder) and come back in `found`, in the same order.
void DriveScanner::Read(ScannedFolder& folder, std::vector<ScannedFolder>* found) const {
  std::vector<HostChild> children = folder_.Children(folder.host);
  if (children.size() > maxEntries_) children.resize(maxEntries_);
  folder.entries.reserve(children.size());
  for (HostChild& child : children) {
    ScannedEntry scanned;
    scanned.key = ChildKey(folder, child.name);
    scanned.info = folder_.DescribeListed(-1, folder.host, FolderEntry{{}, std::move(child.name), child.isFolder},
                                          scanned.key);
    if (scanned.info.IsFolder()) {
      found->push_back({std::move(child.host), scanned.key, false, {}, false});
      scanned.folder = 0;
    }
    folder.entries.push_back(std::move(scanned));
  }
}

}  // namespace dab::handset
