#pragma once
// The folders whose contents this layer never follows through a symbolic link (ConfinedFolder),
// as path resolution sees them.

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace dab::files::detail {

struct ConfinedRoot {
  dev_t device = 0;
  ino_t inode = 0;
  std::string host;  // the folder's host path as the PC path resolved to it
};

// The confined folders now in force (a snapshot shared until the next change); null while there
// are none, which costs one atomic read.
std::shared_ptr<const std::vector<ConfinedRoot>> ConfinedRoots();

bool IsConfinedRoot(const std::vector<ConfinedRoot>& roots, dev_t device, ino_t inode);
bool IsConfinedRootHost(const std::vector<ConfinedRoot>& roots, const std::filesystem::path& host);

}  // namespace dab::files::detail
