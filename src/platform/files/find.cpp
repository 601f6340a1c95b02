// FindFirstFile-style enumeration and the details of one path.

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/text.h"
#include "platform/files/host_path.h"
#include "platform/files/host_stat.h"
#include "platform/files/pc_path.h"
#include "platform/files/work_share.h"
#include "platform/time/filetime.h"

namespace dab::files {
namespace {

struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

// The folder part (with its separator, so "C:\" stays a root) and the name pattern.
void SplitPattern(std::u16string_view pattern, std::u16string_view* folder, std::u16string_view* name) {
  std::size_t cut = pattern.size();
  while (cut > 0 && !detail::IsSeparator(pattern[cut - 1])) --cut;
  if (cut == 0 && pattern.size() >= 2 && pattern[1] == u':') cut = 2;  // "C:*.*"
  *folder = pattern.substr(0, cut);
  *name = pattern.substr(cut);
}

bool HasWildcards(std::u16string_view name) { return name.find_first_of(u"*?") != std::u16string_view::npos; }

// What a listing reads of each entry beside its status.
enum class Stored { kAttributes, kNothing };

// The folder's entries whose names match, in name order.
// In a confined folder a link is described by itself, as an entry of its own. The entries are
// looked at (their times, size and attributes: two system calls each, one without the stored
// attributes) shared among a few threads.
DWORD ListMatches(const std::filesystem::path& folder, bool confined, std::u16string_view pattern, Stored stored,
                  std::vector<FindData>* found) {
  std::unique_ptr<DIR, DirCloser> dir(opendir(folder.c_str()));
  if (!dir) return Win32ErrorFromErrno(errno, ErrnoContext{FileOp::kFile, /*folderMissing=*/true});
  const int fd = dirfd(dir.get());
  struct Listed {
    std::string raw;
    std::u16string name;
  };
  std::vector<Listed> listed;
  while (const dirent* entry = readdir(dir.get())) {
    const std::string_view raw = entry->d_name;
    if (raw == "." || raw == "..") continue;
    std::u16string name = text::FromUtf8(raw);
    if (MatchesPattern(pattern, name)) listed.push_back({std::string(raw), std::move(name)});
  }
  std::vector<std::optional<FindData>> described(listed.size());
  detail::ShareWork(listed.size(), [&](std::size_t i) {
    Listed& entry = listed[i];  // this piece's own: its name is moved into its description
    struct stat st {};
    FILETIME birth{};
    // Elsewhere a link is described by what it points at; a dangling one by itself.
    if (!(!confined && detail::StatWithBirth(fd, entry.raw.c_str(), 0, &st, &birth)) &&
        !detail::StatWithBirth(fd, entry.raw.c_str(), AT_SYMLINK_NOFOLLOW, &st, &birth))
      return;  // gone since it was listed
    try {
      described[i] = stored == Stored::kAttributes
                         ? detail::FindDataOf(std::move(entry.name), st, birth, (folder / entry.raw).c_str(), fd,
                                              entry.raw.c_str())
                         : detail::KindDataOf(std::move(entry.name), st, birth);
    } catch (...) {  // out of memory: the entry is left out, as if it had gone
    }
  });
  for (std::optional<FindData>& one : described) {
    if (one) found->push_back(std::move(*one));
  }
  std::sort(found->begin(), found->end(), [](const FindData& a, const FindData& b) {
    const int order = text::NameICompare(a.name, b.name);
    return order != 0 ? order < 0 : a.name < b.name;
  });
  return found->empty() ? ERROR_FILE_NOT_FOUND : ERROR_SUCCESS;
}

}  // namespace

DWORD GetFileInfo(std::u16string_view path, FindData* info) {
  detail::HostPath resolved;
  if (DWORD status = detail::ResolvePcPath(path, &resolved)) return status;
  if (!resolved.exists) return resolved.MissingError();
  // In a folder held open the entry is looked at relative to it: a walk of the whole host path
  // costs more than the look itself.
  const detail::OpenFolder* folder = resolved.LeafFolder();
  const int at = folder ? folder->fd() : AT_FDCWD;
  const char* entry = folder ? resolved.leaf.c_str() : resolved.full.c_str();
  struct stat st {};
  FILETIME birth{};
  if (!(!resolved.isLink && detail::StatWithBirth(at, entry, 0, &st, &birth)) &&
      !detail::StatWithBirth(at, entry, AT_SYMLINK_NOFOLLOW, &st, &birth))
    return Win32ErrorFromErrno(errno, resolved.Context());
  const std::u16string name = resolved.isRoot ? std::u16string() : text::FromUtf8(resolved.leaf);
  *info = folder ? detail::FindDataOf(name, st, birth, resolved.full.c_str(), at, entry)
                 : detail::FindDataOf(name, st, birth, resolved.full.c_str());
  return ERROR_SUCCESS;
}

DWORD LookAtEntry(std::u16string_view path, EntryLook* look) {
  *look = EntryLook{};
  detail::HostPath resolved;
  if (DWORD status = detail::ResolvePcPath(path, &resolved)) return status;
  if (!resolved.exists) return resolved.MissingError();
  // Resolution looked at the entry already (lstat): that look is the answer.
  struct stat st = resolved.leafStat;
  if (!resolved.leafKnown && lstat(resolved.full.c_str(), &st) != 0) return Win32ErrorFromErrno(errno, resolved.Context());
  using Kind = EntryLook::Kind;
  look->kind = S_ISREG(st.st_mode) ? Kind::kFile : S_ISDIR(st.st_mode) ? Kind::kFolder : S_ISLNK(st.st_mode) ? Kind::kLink : Kind::kOther;
  if (look->kind == Kind::kFile) {
    look->size = static_cast<std::uint64_t>(st.st_size);
    look->readOnly = (st.st_mode & S_IWUSR) == 0;  // as AttributesOf tells a plain file's read-only bit
  }
  look->lastWriteTime = time::FromTimespec(st.st_mtim);
  return ERROR_SUCCESS;
}

namespace {

DWORD Find(std::u16string_view pattern, Stored stored, std::vector<FindData>* found) {
  found->clear();
  std::u16string_view folderPart, namePattern;
  SplitPattern(pattern, &folderPart, &namePattern);
  if (namePattern.empty()) return ERROR_FILE_NOT_FOUND;
  if (!HasWildcards(namePattern)) {
    FindData one;
    if (DWORD status = GetFileInfo(pattern, &one)) return status;
    if (stored == Stored::kNothing) one.attributes = KindAttributes(one.attributes);
    found->push_back(std::move(one));
    return ERROR_SUCCESS;
  }
  if (!text::ToUtf8(namePattern) || namePattern.find(u'\0') != std::u16string_view::npos) return ERROR_INVALID_NAME;
  detail::HostPath folder;
  if (DWORD status = detail::ResolvePcPath(folderPart.empty() ? std::u16string_view(u".") : folderPart, &folder))
    return status;
  if (!folder.exists) return ERROR_PATH_NOT_FOUND;
  if (folder.isLink) return ERROR_STOPPED_ON_SYMLINK;
  return ListMatches(folder.full, folder.contentsConfined, namePattern, stored, found);
}

}  // namespace

DWORD FindFiles(std::u16string_view pattern, std::vector<FindData>* found) {
  return Find(pattern, Stored::kAttributes, found);
}

DWORD FindEntryKinds(std::u16string_view pattern, std::vector<FindData>* found) {
  return Find(pattern, Stored::kNothing, found);
}

}  // namespace dab::files
