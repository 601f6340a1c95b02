#pragma once
// The PC folders of a drive's copies, enumerated while the handset is still making the drive's
// listing: the scan, which needs the listing first, then finds the folders it comes to already
// enumerated. The folders are taken in the order the scan comes to them (each folder before its
// subfolders, names in order), up to a number of entries, so that what is kept stays small; a
// folder the scan does not find kept is enumerated then, as before.

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>

#include "engine/scan/pc_folder_index.h"
#include "interfaces/device_link.h"

namespace dab::engine {

class PcPrefetch {
 public:
  // Enumerates `folder` (a PC folder path) and the folders below it, until about `entries`
  // entries are kept.
  void Enumerate(IDeviceLink* link, const std::u16string& folder, std::size_t entries);
  // The index of `pattern` (a folder and "\*.*", compared without regard to case) if it was
  // enumerated here; it is given away.
  std::optional<PcFolderIndex> Take(const std::u16string& pattern);

 private:
  void Walk(IDeviceLink* link, const std::u16string& folder);

  std::size_t left_ = 0;
  std::unordered_map<std::u16string, PcFolderIndex> kept_;
};

}  // namespace dab::engine
