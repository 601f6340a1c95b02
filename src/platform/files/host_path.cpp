#include "platform/files/host_path.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/base/text.h"
#include "platform/files/drive_map.h"
#include "platform/files/name_index.h"
#include "platform/files/pc_path.h"

namespace dab::files::detail {
namespace {

// One component in `folder`: the exact name when it is there, else its case variant.
Lookup LookUp(const std::filesystem::path& folder, std::u16string_view name, const std::string& utf8,
              std::string* onDisk) {
  struct stat st {};
  if (lstat((folder / utf8).c_str(), &st) == 0) {
    *onDisk = utf8;
    return Lookup::kFound;
  }
  switch (errno) {
    case ENOENT:
      return FindCaseVariant(folder, name, onDisk);
    case ENOTDIR:
      return Lookup::kNoFolder;
    default:
      // Not found out (no permission, a name too long, ...): the operation itself will fail
      // with the right error on the name as given.
      *onDisk = utf8;
      return Lookup::kFound;
  }
}

}  // namespace

DWORD ResolvePcPath(std::u16string_view pcPath, HostPath* out) {
  *out = HostPath{};
  PcPath parsed;
  if (DWORD status = ParsePcPath(pcPath, &parsed)) return status;
  std::filesystem::path current;
  if (DWORD status = RootFolder(parsed, &current)) return status;

  if (parsed.components.empty()) {
    struct stat st {};
    out->full = current;
    out->isRoot = true;
    out->exists = stat(current.c_str(), &st) == 0;
    out->folderExists = out->exists;
    return ERROR_SUCCESS;
  }

  bool found = true;
  const std::size_t last = parsed.components.size() - 1;
  for (std::size_t i = 0; i <= last; ++i) {
    const std::u16string& component = parsed.components[i];
    std::string utf8 = *text::ToUtf8(component);  // valid: ParsePcPath checked the whole text
    std::string onDisk;
    Lookup lookup = found ? LookUp(current, component, utf8, &onDisk) : Lookup::kMissing;
    if (i == last) {
      out->folder = current;
      out->givenLeaf = utf8;
      out->folderExists = found && lookup != Lookup::kNoFolder;
      out->exists = lookup == Lookup::kFound;
      out->leaf = out->exists ? onDisk : utf8;
      current /= out->leaf;
    } else {
      found = found && lookup == Lookup::kFound;
      current /= found ? onDisk : utf8;
    }
  }
  out->full = parsed.trailingSeparator ? current / "" : current;
  return ERROR_SUCCESS;
}

}  // namespace dab::files::detail
