// The host side of the folder model on a POSIX system: folders read with readdir, entries looked
// at with lstat (relative to an open folder where one is given), never through a link.

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>

#include "handset/handset_folder.h"
#include "handset/host_attributes.h"
#include "handset/host_time.h"
#include "platform/base/text.h"

namespace fs = std::filesystem;

namespace dab::handset {

namespace {

std::u16string HostName(const fs::path& host) { return text::FromUtf8(host.filename().string()); }

}  // namespace

fs::file_status HostEntryStatus(const fs::path& host, std::error_code& ec) { return fs::symlink_status(host, ec); }
fs::file_status HostEntryStatus(const fs::directory_entry& entry, std::error_code& ec) {
  return entry.symlink_status(ec);
}

std::vector<FolderEntry> ReadFolderEntries(DIR* dir) {
  std::vector<FolderEntry> entries;
  // The folder's own listing says what each entry is (an lstat only where it does not).
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view raw = entry->d_name;
    if (raw == "." || raw == "..") continue;
    bool folder = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN) {
      struct stat st {};
      if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) continue;
      folder = S_ISDIR(st.st_mode);
    } else if (entry->d_type != DT_DIR && entry->d_type != DT_REG) {
      continue;  // links and special files are not part of the handset
    }
    std::u16string name = text::FromUtf8(raw);
    if (IsLeftOutName(name)) continue;
    entries.push_back({std::string(raw), std::move(name), folder});
  }
  std::sort(entries.begin(), entries.end(), [](const FolderEntry& a, const FolderEntry& b) {
    const int order = text::NameICompare(a.name, b.name);
    return order != 0 ? order < 0 : a.leaf < b.leaf;
  });
  return entries;
}

std::vector<HostChild> HandsetFolder::Children(const fs::path& hostFolder) const {
  std::vector<HostChild> children;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(hostFolder.c_str()), &::closedir);
  if (!dir) return children;
  for (FolderEntry& entry : ReadFolderEntries(dir.get()))
    children.push_back({hostFolder / entry.leaf, std::move(entry.name), entry.isFolder});
  return children;
}

EntryInfo HandsetFolder::Describe(const HandsetPath& path, const fs::path& host) const {
  return Describe(path, host, -1);
}

namespace {

// What one lstat says of an entry: the kind, the owner's write bit, the size and the time (a
// handset entry is never a link, so what a link would point at does not matter).
EntryInfo HostFacts(bool found, const struct stat& st, std::optional<DWORD> hostBits) {
  EntryInfo info;
  const bool folder = found && S_ISDIR(st.st_mode);
  info.attributes = folder ? kAttributeFolder : 0;
  if (found && (st.st_mode & S_IWUSR) == 0) info.attributes |= kAttributeReadOnly;
  if (hostBits) info.attributes |= *hostBits;
  if (!folder) info.size = found && S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
  if (found) info.lastWrite = time::FromTimespec(st.st_mtim);
  return info;
}

}  // namespace

EntryInfo HandsetFolder::Describe(const HandsetPath& path, const fs::path& host, int folderFd) const {
  struct stat st {};
  const std::string leaf = folderFd >= 0 ? host.filename().string() : std::string();
  const bool found = folderFd >= 0 ? ::fstatat(folderFd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0
                                   : ::lstat(host.c_str(), &st) == 0;
  EntryInfo info = HostFacts(found, st, folderFd >= 0 ? HostAttributeBits(folderFd, leaf.c_str(), host.parent_path())
                                                      : HostAttributeBits(host));
  info.name = path.IsRoot() ? std::u16string{path.drive, u':'} : HostName(host);
  ApplyOverrides(path.Key(), path.IsRoot() ? std::u16string_view() : std::u16string_view(path.names.back()), &info);
  return info;
}

EntryInfo HandsetFolder::DescribeListed(int folderFd, const fs::path& folderHost, FolderEntry entry,
                                        const std::u16string& key) const {
  struct stat st {};
  const bool found = ::fstatat(folderFd, entry.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  EntryInfo info = HostFacts(found, st, HostAttributeBits(folderFd, entry.leaf.c_str(), folderHost));
  ApplyOverrides(key, entry.name, &info);
  info.name = std::move(entry.name);
  return info;
}

}  // namespace dab::handset
