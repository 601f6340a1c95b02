#pragma once
// Folders that path resolution found, kept so that the next path in the same folder costs one
// lstat instead of one per component. A folder is kept only when every component of its PC path
// was found as a folder (none a link), and a kept folder is used only after an lstat of its host
// path shows the same folder (device and inode), still a folder and not a link: a folder moved,
// removed or replaced since (by a link planted in its place, say) is resolved afresh, component
// by component, with every rule of the full resolution. The platform's own folder creations
// (which may add an exact match for a component found as a case variant), removals and moves and
// every change of the confined folders drop what is kept.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/files/name_index.h"

namespace dab::files::detail {

struct CachedFolder {
  std::filesystem::path host;
  dev_t device = 0;
  ino_t inode = 0;
  bool contentsConfined = false;  // its entries lie in a confined folder
};

// The folder kept under `key` (its host root and PC components), checked against the disk.
// `stamp` (when given) receives the folder's stamp from that check.
std::optional<CachedFolder> FindCachedFolder(const std::string& key, FolderStamp* stamp = nullptr);
void KeepFolder(const std::string& key, const CachedFolder& folder);
// Drops every kept folder.
void ForgetCachedFolders();

}  // namespace dab::files::detail
