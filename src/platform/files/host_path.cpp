#include "platform/files/host_path.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <optional>
#include <string>

#include "platform/base/text.h"
#include "platform/files/confined.h"
#include "platform/files/drive_map.h"
#include "platform/files/folder_cache.h"
#include "platform/files/name_index.h"
#include "platform/files/pc_path.h"

namespace dab::files::detail {
namespace {

// One component as it was found in its folder. The lstat that finds it also says whether it is
// a link and which file it is, so confinement costs no further system call.
struct Component {
  Lookup lookup = Lookup::kMissing;
  std::string onDisk;
  bool known = false;  // the fields below were read
  bool isLink = false;
  dev_t device = 0;
  ino_t inode = 0;
  struct stat seen {};

  void Note(const struct stat& st) {
    known = true;
    isLink = S_ISLNK(st.st_mode);
    device = st.st_dev;
    inode = st.st_ino;
    seen = st;
  }
};

// One component in `folder` (held open as `opened`, when it is): the exact name when it is
// there, else its case variant. `folderStamp` is the folder's stamp when the caller has just
// taken one.
Component LookUp(const std::filesystem::path& folder, std::u16string_view name, const std::string& utf8,
                 FolderStamp* stamp = nullptr, const FolderStamp* folderStamp = nullptr,
                 const OpenFolder* opened = nullptr) {
  Component found;
  struct stat st {};
  const int looked = opened != nullptr ? fstatat(opened->fd(), utf8.c_str(), &st, AT_SYMLINK_NOFOLLOW)
                                       : lstat((folder / utf8).c_str(), &st);
  if (looked == 0) {
    found.lookup = Lookup::kFound;
    found.onDisk = utf8;
    found.Note(st);
    return found;
  }
  switch (errno) {
    case ENOENT:
      found.lookup = FindCaseVariant(folder, name, &found.onDisk, stamp, folderStamp);
      if (found.lookup == Lookup::kFound &&
          (opened != nullptr ? fstatat(opened->fd(), found.onDisk.c_str(), &st, AT_SYMLINK_NOFOLLOW)
                             : lstat((folder / found.onDisk).c_str(), &st)) == 0)
        found.Note(st);
      return found;
    case ENOTDIR:
      found.lookup = Lookup::kNoFolder;
      return found;
    default:
      // Not found out (no permission, a name too long, ...): the operation itself will fail
      // with the right error on the name as given.
      found.lookup = Lookup::kFound;
      found.onDisk = utf8;
      return found;
  }
}

// The last component of `out` as `seen` found it (`utf8` as the path spells it), in a folder
// that was found (`folderFound`).
void SetLeaf(const Component& seen, const std::string& utf8, bool folderFound, HostPath* out) {
  out->givenLeaf = utf8;
  out->folderExists = folderFound && seen.lookup != Lookup::kNoFolder;
  out->exists = seen.lookup == Lookup::kFound;
  out->leaf = out->exists ? seen.onDisk : utf8;
  out->leafKnown = out->exists && seen.known;
  if (out->leafKnown) out->leafStat = seen.seen;
}

// The key of the folder holding the last component: its host root and its PC components.
std::string FolderKey(const std::filesystem::path& root, const PcPath& parsed) {
  std::string key = root.string();
  for (std::size_t i = 0; i + 1 < parsed.components.size(); ++i) {
    key.push_back('\0');
    key += *text::ToUtf8(parsed.components[i]);
  }
  return key;
}

// Whether a link that is followed (it lies outside every confined folder) leads to one.
bool LeadsToConfinedRoot(const std::vector<ConfinedRoot>& roots, const std::filesystem::path& link) {
  struct stat st {};
  return stat(link.c_str(), &st) == 0 && IsConfinedRoot(roots, st.st_dev, st.st_ino);
}

}  // namespace

DWORD ResolvePcPath(std::u16string_view pcPath, HostPath* out, const HostPath* sibling) {
  *out = HostPath{};
  PcPath parsed;
  if (DWORD status = ParsePcPath(pcPath, &parsed)) return status;
  std::filesystem::path current;
  if (DWORD status = RootFolder(parsed, &current)) return status;
  const std::shared_ptr<const std::vector<ConfinedRoot>> confinedRoots = ConfinedRoots();
  static const std::vector<ConfinedRoot> kNone;
  const std::vector<ConfinedRoot>& roots = confinedRoots ? *confinedRoots : kNone;
  bool confined = !roots.empty() && IsConfinedRootHost(roots, current);

  if (parsed.components.empty()) {
    struct stat st {};
    out->full = current;
    out->isRoot = true;
    out->exists = stat(current.c_str(), &st) == 0;
    out->folderExists = out->exists;
    out->contentsConfined = confined;
    return ERROR_SUCCESS;
  }

  bool found = true;
  const std::size_t last = parsed.components.size() - 1;
  // The folder holding the last component, when it was found before and is still that folder.
  std::size_t first = 0;
  std::string key;
  FolderStamp keptStamp;  // the kept folder's stamp from the check that it is still there
  if (last > 0) {
    key = FolderKey(current, parsed);
    const bool fromSibling = sibling != nullptr && sibling->kept && sibling->keptKey == key;
    std::optional<CachedFolder> kept;
    if (fromSibling) {
      kept = sibling->kept;
      keptStamp = sibling->keptStamp;
    } else {
      kept = FindCachedFolder(key, &keptStamp);
    }
    if (kept) {
      out->opened = fromSibling ? sibling->opened : HoldOpen(*kept);
      out->keptKey = key;
      out->kept = kept;
      out->keptStamp = keptStamp;
      current = kept->host;
      confined = kept->contentsConfined;
      first = last;
    }
  }
  bool keepable = last > 0 && first == 0;  // every folder so far found, none a link
  for (std::size_t i = first; i <= last; ++i) {
    const std::u16string& component = parsed.components[i];
    std::string utf8 = *text::ToUtf8(component);  // valid: ParsePcPath checked the whole text
    const bool inKept = i == last && first == last;
    Component seen = found ? LookUp(current, component, utf8, i == last ? &out->folderStamp : nullptr,
                                    inKept ? &keptStamp : nullptr, inKept ? out->opened.get() : nullptr)
                           : Component{};
    const bool inConfined = confined;
    if (seen.lookup == Lookup::kFound && seen.known) {
      if (seen.isLink && inConfined) {
        if (i < last) return ERROR_STOPPED_ON_SYMLINK;  // never entered
        out->isLink = true;
      } else if (!confined && !roots.empty()) {
        confined = seen.isLink ? LeadsToConfinedRoot(roots, current / seen.onDisk)
                               : IsConfinedRoot(roots, seen.device, seen.inode);
      }
    }
    if (i == last) {
      out->folder = current;
      SetLeaf(seen, utf8, found, out);
      out->confined = inConfined;
      out->contentsConfined = confined;
      current /= out->leaf;
    } else {
      found = found && seen.lookup == Lookup::kFound;
      current /= found ? seen.onDisk : utf8;
      keepable = keepable && found && seen.known && !seen.isLink;
      if (keepable && i + 1 == last) KeepFolder(key, CachedFolder{current, seen.device, seen.inode, confined});
    }
  }
  out->full = parsed.trailingSeparator ? current / "" : current;
  return ERROR_SUCCESS;
}

bool ResolveBeside(const HostPath& sibling, std::u16string_view siblingPc, std::u16string_view pcPath, HostPath* out) {
  if (!sibling.confined || !sibling.opened || !sibling.kept || !sibling.contentsConfined) return false;
  const std::size_t cut = pcPath.rfind(u'\\');
  if (cut == std::u16string_view::npos || siblingPc.size() <= cut || siblingPc.substr(0, cut + 1) != pcPath.substr(0, cut + 1) ||
      siblingPc.find(u'\\', cut + 1) != std::u16string_view::npos) {
    return false;
  }
  const std::u16string_view name = pcPath.substr(cut + 1);
  if (!NamesOneEntry(name) || name.find(u'/') != std::u16string_view::npos) return false;
  const std::optional<std::string> utf8 = text::ToUtf8(name);
  if (!utf8 || utf8->find('\0') != std::string::npos) return false;

  *out = HostPath{};
  out->folder = sibling.folder;
  out->kept = sibling.kept;
  out->keptKey = sibling.keptKey;
  out->opened = sibling.opened;
  out->keptStamp = StampOf(*sibling.opened);
  const std::u16string component(name);
  const Component seen = LookUp(out->folder, component, *utf8, &out->folderStamp, &out->keptStamp, out->opened.get());
  if (seen.lookup == Lookup::kFound && seen.known && seen.isLink) out->isLink = true;
  SetLeaf(seen, *utf8, true, out);
  out->confined = true;
  out->contentsConfined = true;
  out->full = out->folder / out->leaf;
  return true;
}

FolderStamp StampOfFolder(const HostPath& path) { return path.opened ? StampOf(*path.opened) : StampOf(path.folder); }

int NoFollowFlags(const HostPath& path) { return path.confined ? O_NOFOLLOW : 0; }

DWORD NoFollowError(const HostPath& path, int error, FileOp op) {
  if (path.confined && error == ELOOP) return ERROR_STOPPED_ON_SYMLINK;
  return Win32ErrorFromErrno(error, path.Context(op));
}

}  // namespace dab::files::detail
