// The host side of the folder model on Windows: folders listed and entries looked at through
// kernel32. A reparse point (a symbolic link, a junction) is to the handset what a link is on a
// POSIX system: not part of it. Hidden, system and archive are the host file's own attributes
// (Wine keeps them in user.DOSATTRIB, as the POSIX build reads them, and reports the archive
// bit on every file). A name that Windows cannot open is not part of the handset either.

#include <algorithm>

#include "handset/handset_folder.h"
#include "platform/base/text.h"
#include "platform/time/filetime.h"
#include "platform/win32/files/kernel32_files.h"

namespace fs = std::filesystem;

namespace dab::handset {

namespace {

constexpr std::uint32_t kHostBits = 0x02 | 0x04 | 0x20;  // hidden, system, archive
constexpr std::uint32_t kReparsePointBit = 0x400;
constexpr std::uint32_t kDeviceBit = 0x40;

bool IsHandsetKind(std::uint32_t attributes) { return (attributes & (kReparsePointBit | kDeviceBit)) == 0; }

// A name the system cannot open an entry by (a control character such as a TAB, or one of
// <>:"/\|?*): Windows has no such names, but Wine lists them in a host folder that has them, and
// then refuses every call on them (ERROR_INVALID_NAME).
bool IsUnopenableName(std::u16string_view name) {
  return std::any_of(name.begin(), name.end(), [](char16_t c) {
    return c < 0x20 || std::u16string_view(u"<>:\"/\\|?*").find(c) != std::u16string_view::npos;
  });
}

// What the system says of an entry, as the handset describes it; an entry that is missing or
// not a file or folder of the handset has no attributes, size or time.
EntryInfo HostFacts(bool found, const win32::EntryFacts& facts) {
  EntryInfo info;
  if (!found || !IsHandsetKind(facts.attributes)) return info;
  const bool folder = (facts.attributes & kAttributeFolder) != 0;
  info.attributes = (folder ? kAttributeFolder : 0) | (facts.attributes & (kAttributeReadOnly | kHostBits));
  if (!folder) info.size = facts.size;
  info.lastWrite = time::FromTicks(facts.lastWrite);
  return info;
}

EntryInfo DescribeHost(const fs::path& host) {
  win32::EntryFacts facts;
  const bool found = win32::GetFacts(host.u16string(), &facts) == 0;
  return HostFacts(found, facts);
}

}  // namespace

// The standard library of the Windows build does not tell a reparse point from what it points at.
fs::file_status HostEntryStatus(const fs::path& host, std::error_code& ec) {
  ec.clear();
  win32::EntryFacts facts;
  if (win32::GetFacts(host.u16string(), &facts) != 0) return fs::file_status(fs::file_type::not_found);
  if (facts.attributes & kReparsePointBit) return fs::file_status(fs::file_type::symlink);
  if (facts.attributes & kDeviceBit) return fs::file_status(fs::file_type::unknown);
  return fs::file_status((facts.attributes & kAttributeFolder) ? fs::file_type::directory : fs::file_type::regular);
}

fs::file_status HostEntryStatus(const fs::directory_entry& entry, std::error_code& ec) {
  return HostEntryStatus(entry.path(), ec);
}

std::vector<HostChild> HandsetFolder::Children(const fs::path& hostFolder) const {
  std::vector<HostChild> children;
  std::vector<win32::EntryFacts> entries;
  if (win32::ListFolder(hostFolder.u16string(), &entries) != 0) return children;
  for (win32::EntryFacts& entry : entries) {
    if (!IsHandsetKind(entry.attributes) || IsLeftOutName(entry.name) || IsUnopenableName(entry.name)) continue;
    const bool folder = (entry.attributes & kAttributeFolder) != 0;
    children.push_back({hostFolder / fs::path(entry.name), std::move(entry.name), folder});
  }
  std::sort(children.begin(), children.end(), [](const HostChild& a, const HostChild& b) {
    const int order = text::NameICompare(a.name, b.name);
    return order != 0 ? order < 0 : a.name < b.name;
  });
  return children;
}

EntryInfo HandsetFolder::Describe(const HandsetPath& path, const fs::path& host) const {
  return Describe(path, host, -1);
}

// There are no open folders to look at an entry relative to: `folderFd` is not used.
EntryInfo HandsetFolder::Describe(const HandsetPath& path, const fs::path& host, int) const {
  EntryInfo info = DescribeHost(host);
  // The path found may be spelled as the request spelled it (the system matches names without
  // regard to case): the name is the one on disk.
  std::u16string onDisk;
  if (!path.IsRoot() && win32::NameOnDisk(host.u16string(), &onDisk) != 0) onDisk = host.filename().u16string();
  info.name = path.IsRoot() ? std::u16string{path.drive, u':'} : std::move(onDisk);
  ApplyOverrides(path.Key(), path.IsRoot() ? std::u16string_view() : std::u16string_view(path.names.back()), &info);
  return info;
}

EntryInfo HandsetFolder::DescribeListed(int, const fs::path& folderHost, FolderEntry entry,
                                        const std::u16string& key) const {
  EntryInfo info = DescribeHost(folderHost / fs::path(entry.name));
  ApplyOverrides(key, entry.name, &info);
  info.name = std::move(entry.name);
  return info;
}

}  // namespace dab::handset
