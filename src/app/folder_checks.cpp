/*
 * Tells whether two folders are nested, in either direction, by comparing their resolved paths
 * element by element. FoldersOverlap asks IsInside both ways round and words the message for the
 * case found.
 */
#include "app/folder_checks.h"

#include <algorithm>
#include <system_error>

namespace dab::app {

namespace fs = std::filesystem;

bool IsInside(const fs::path& path, const fs::path& folder) {
  std::error_code ignored;
  const fs::path p = fs::weakly_canonical(fs::absolute(path, ignored), ignored);
  const fs::path f = fs::weakly_canonical(fs::absolute(folder, ignored), ignored);
  // The path is inside if the folder's elements run out first. Whole elements are compared, so
  // /a/bc is not inside /a/b, though its text begins the same way.
  auto [end, rest] = std::mismatch(f.begin(), f.end(), p.begin(), p.end());
  // A trailing separator leaves an empty last element: "/a/b/" holds "/a/b/c".
  return end == f.end() || (std::next(end) == f.end() && end->empty());
}

std::string FoldersOverlap(const fs::path& dataFolder, const fs::path& handsetFolder) {
  // Equal folders count as inside each other, so they get this first message.
  if (IsInside(dataFolder, handsetFolder))
    return "the data folder " + dataFolder.string() + " lies inside the handset folder " + handsetFolder.string() +
           ": each backup would back up the one before; choose a data path outside it with 'dabackup config set "
           "data-path DIR'";
  if (IsInside(handsetFolder, dataFolder))
    return "the handset folder " + handsetFolder.string() + " lies inside the data folder " + dataFolder.string() +
           ", which holds dabackup's copies; keep the two apart (see 'dabackup config set data-path DIR')";
  return {};
}

}  // namespace dab::app
