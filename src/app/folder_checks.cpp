#include "app/folder_checks.h"

#include <algorithm>
#include <system_error>

namespace dab::app {

namespace fs = std::filesystem;

namespace {

// The path made absolute with its existing links resolved; where that fails (a folder on the way
// that cannot be read), the absolute path as it stands.
fs::path Resolved(const fs::path& path, std::error_code* error) {
  std::error_code ignored;
  const fs::path absolute = fs::absolute(path, ignored).lexically_normal();
  fs::path resolved = fs::weakly_canonical(absolute, *error);
  return *error ? absolute : resolved;
}

}  // namespace

bool IsInside(const fs::path& path, const fs::path& folder) {
  std::error_code ignored;
  const fs::path p = Resolved(path, &ignored);
  const fs::path f = Resolved(folder, &ignored);
  auto [end, rest] = std::mismatch(f.begin(), f.end(), p.begin(), p.end());
  // A trailing separator leaves an empty last element: "/a/b/" holds "/a/b/c".
  return end == f.end() || (std::next(end) == f.end() && end->empty());
}

std::string FoldersOverlap(const fs::path& dataFolder, const fs::path& handsetFolder) {
  for (const auto& [folder, what] : {std::pair{dataFolder, "data folder"}, std::pair{handsetFolder, "handset folder"}}) {
    std::error_code error;
    Resolved(folder, &error);
    if (error)
      return std::string("cannot reach the ") + what + " " + folder.string() + ": " + error.message() +
             " (a folder on its way cannot be read); choose another or change its permissions";
  }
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
