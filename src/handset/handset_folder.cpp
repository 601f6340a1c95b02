/*
 * Maps handset paths onto a host folder and describes what is found there. Open checks the root
 * and loads the manifest; Resolve then walks from DriveFolder through FindChild, one name at a
 * time. Listings come from ReadFolderEntries, which Children turns into host paths. Both ways of
 * describing an entry take the host's facts first and then lay the manifest and the attributes set
 * at run time over them.
 */
#include "handset/handset_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <iterator>
#include <system_error>

#include "handset/host_attributes.h"
#include "handset/host_time.h"
#include "platform/base/text.h"

namespace fs = std::filesystem;

namespace dab::handset {

namespace {

constexpr std::u16string_view kPlaceholderName = u".gitkeep";
// A copy into the handset is written under this name and renamed when it is complete.
constexpr std::u16string_view kPartialPrefix = u".dabackup-partial-";

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// "C", or "C:" as plpfuse names the drives of a handset it mounts.
bool IsDriveFolderName(const std::string& name) {
  return (name.size() == 1 || (name.size() == 2 && name[1] == ':')) && IsLetter(name[0]);
}

bool IsFolderOrFile(const fs::file_status& status) {
  return status.type() == fs::file_type::directory || status.type() == fs::file_type::regular;
}

std::u16string HostName(const fs::path& host) { return text::FromUtf8(host.filename().string()); }

// The placeholder is matched in any case, the partial prefix exactly as written. Listing, lookup
// and creation all use this test, so a hidden name can be neither seen nor reached.
bool IsHiddenName(std::u16string_view name) {
  return text::NameIEquals(name, kPlaceholderName) || name.starts_with(kPartialPrefix);
}

}  // namespace

bool IsHandsetEntry(const fs::directory_entry& entry) {
  // The status is that of the entry itself, so a link is refused even when it points at a regular
  // file.
  std::error_code ec;
  if (!IsFolderOrFile(entry.symlink_status(ec)) || ec) return false;
  return !IsHiddenName(HostName(entry.path()));
}

std::optional<HandsetFolder> HandsetFolder::Open(const fs::path& folder, std::string* error, OpenProblem* problem) {
  auto fail = [&](const std::string& reason, OpenProblem kind = OpenProblem::kUnreachable) -> std::optional<HandsetFolder> {
    if (error) *error = reason;
    if (problem) *problem = kind;
    return std::nullopt;
  };
  // Set first, so that success leaves kNone and a failure overwrites it.
  if (problem) *problem = OpenProblem::kNone;
  std::error_code ec;
  HandsetFolder handset;
  handset.root_ = fs::weakly_canonical(fs::absolute(folder, ec), ec);
  if (ec || !fs::is_directory(handset.root_, ec))
    return fail("the handset folder " + folder.string() + " does not exist or is not a folder");
  // An existing root is not enough: the empty mount point of an absent handset is a folder too,
  // and counts as unreachable.
  if (handset.Drives().empty())
    return fail("the handset folder " + handset.root_.string() +
                " has no drive folder: is the handset connected (and mounted, for a plpfuse mount)? A handset "
                "folder has one sub-folder per drive letter (C or C:, D or D:, ...)");
  const fs::path manifestPath = handset.root_ / kManifestFileName;
  // Without a manifest the default one stays in place and the handset still opens.
  if (fs::is_regular_file(manifestPath, ec)) {
    std::ifstream in(manifestPath, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A file that would not open has its fail bit set without end of file, and is reported here
    // instead of being parsed as an empty manifest.
    if (!in.good() && !in.eof()) return fail("cannot read " + manifestPath.string(), OpenProblem::kInvalid);
    std::string why;
    auto manifest = ParseManifest(text, &why);
    if (!manifest) return fail(manifestPath.string() + " " + why, OpenProblem::kInvalid);
    handset.manifest_ = std::move(*manifest);
  }
  return handset;
}

std::vector<char16_t> HandsetFolder::Drives() const {
  std::vector<char16_t> drives;
  std::error_code ec;
  for (fs::directory_iterator it(root_, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!IsDriveFolderName(name) || it->symlink_status(ec).type() != fs::file_type::directory) continue;
    drives.push_back(text::AsciiUpper(static_cast<char16_t>(name[0])));
  }
  // Several spellings of one letter may exist, and unique drops just adjacent repeats, so the sort
  // must come first. Folders "d", "C" and "C:" give D, C, C, then C, D.
  std::sort(drives.begin(), drives.end());
  drives.erase(std::unique(drives.begin(), drives.end()), drives.end());
  return drives;
}

bool HandsetFolder::HasDrive(char16_t drive) const { return DriveFolder(drive).has_value(); }

std::u16string HandsetFolder::VolumeName(char16_t drive) const {
  return manifest_.VolumeName(text::AsciiUpper(drive));
}

void HandsetFolder::SetVolumeName(char16_t drive, std::u16string name) {
  // Changes the manifest in memory; the manifest file is not written.
  manifest_.volumeNames[text::AsciiUpper(drive)] = std::move(name);
}

std::optional<fs::path> HandsetFolder::DriveFolder(char16_t drive) const {
  drive = text::AsciiUpper(drive);
  // Keeps the narrowing and the step to lower case below within ASCII: C is 67, and 67 + 32 is 99,
  // c.
  if (drive < u'A' || drive > u'Z') return std::nullopt;
  // The upper-case folder wins when several spellings exist, the plain letter before "C:".
  const char upper = static_cast<char>(drive);
  const char lower = static_cast<char>(drive + 32);
  for (const std::string& name : {std::string{upper}, std::string{lower}, std::string{upper, ':'}, std::string{lower, ':'}}) {
    const fs::path candidate = root_ / name;
    std::error_code ec;
    if (fs::symlink_status(candidate, ec).type() == fs::file_type::directory) return candidate;
  }
  return std::nullopt;
}

std::optional<fs::path> HandsetFolder::FindChild(const fs::path& folder, std::u16string_view name,
                                                 fs::file_status* status) const {
  // Checked before the disk, since a partial copy or placeholder may well exist there.
  if (IsHiddenName(name)) return std::nullopt;
  std::error_code ec;
  // The exact spelling is tried first, which spares a listing in the common case. The join relies
  // on names without "/" or "..", as ParseHandsetPath ensures. A name with no UTF-8 form goes
  // straight to the listing.
  if (auto utf8 = text::ToUtf8(name)) {
    fs::path exact = folder / *utf8;
    *status = fs::symlink_status(exact, ec);
    if (IsFolderOrFile(*status) && !ec) return exact;
  }
  // Children are sorted, so the choice among spellings is stable: with "README" and "Readme" on
  // the host, "readme" finds "README", whose bytes sort first.
  for (const HostChild& child : Children(folder)) {
    if (text::NameIEquals(child.name, name)) {
      *status = fs::symlink_status(child.host, ec);
      return child.host;
    }
  }
  return std::nullopt;
}

// For C:\a\b, a missing "a", or an "a" that is a file, gives kPathNotFound. A missing "b" gives
// kFileNotFound with the host path at which it can be created. A root path skips the loop and
// yields the drive folder.
HandsetFolder::Resolved HandsetFolder::Resolve(const HandsetPath& path) const {
  auto current = DriveFolder(path.drive);
  if (!current) return {PathProblem::kNoDrive, {}};
  fs::path host = *current;
  for (std::size_t i = 0; i < path.names.size(); ++i) {
    const bool last = i + 1 == path.names.size();
    fs::file_status status;
    auto child = FindChild(host, path.names[i], &status);
    if (!child) {
      if (!last) return {PathProblem::kPathNotFound, {}};
      auto utf8 = text::ToUtf8(path.names[i]);
      // A last name that is hidden or has no UTF-8 form could not be created, so it is a bad name,
      // not a missing file.
      if (!utf8 || IsHiddenName(path.names[i])) return {PathProblem::kBadName, {}};
      return {PathProblem::kFileNotFound, host / *utf8};
    }
    if (!last && !fs::is_directory(status)) return {PathProblem::kPathNotFound, {}};
    host = *child;
  }
  return {PathProblem::kNone, host};
}

// Reads from the stream's current position to its end and leaves closing it to the caller.
std::vector<FolderEntry> ReadFolderEntries(DIR* dir) {
  std::vector<FolderEntry> entries;
  // The folder's own listing says what each entry is (an lstat only where it does not).
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view raw = entry->d_name;
    if (raw == "." || raw == "..") continue;
    bool folder = entry->d_type == DT_DIR;
    // Some file systems do not fill in the type. An entry that is gone by the time it is looked at
    // is skipped.
    if (entry->d_type == DT_UNKNOWN) {
      struct stat st {};
      if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) continue;
      folder = S_ISDIR(st.st_mode);
    } else if (entry->d_type != DT_DIR && entry->d_type != DT_REG) {
      continue;  // links and special files are not part of the handset
    }
    std::u16string name = text::FromUtf8(raw);
    if (IsHiddenName(name)) continue;
    entries.push_back({std::string(raw), std::move(name), folder});
  }
  std::sort(entries.begin(), entries.end(), [](const FolderEntry& a, const FolderEntry& b) {
    const int order = text::NameICompare(a.name, b.name);
    // Names that differ just in case compare equal, so the host name decides and the order does
    // not depend on readdir.
    return order != 0 ? order < 0 : a.leaf < b.leaf;
  });
  return entries;
}

std::vector<HostChild> HandsetFolder::Children(const fs::path& hostFolder) const {
  std::vector<HostChild> children;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(hostFolder.c_str()), &::closedir);
  // A folder that cannot be opened looks the same to the caller as an empty one.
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
  // When the entry was not found, `st` is all zeros: no folder bit, size 0 and the default time,
  // with hostBits still added if given.
  EntryInfo info;
  const bool folder = found && S_ISDIR(st.st_mode);
  info.attributes = folder ? kAttributeFolder : 0;
  // Mode 0444 has no 0200 bit and becomes read-only; 0644 does not. Folders are treated alike.
  if (found && (st.st_mode & S_IWUSR) == 0) info.attributes |= kAttributeReadOnly;
  if (hostBits) info.attributes |= *hostBits;
  if (!folder) info.size = found && S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
  if (found) info.lastWrite = time::FromTimespec(st.st_mtim);
  return info;
}

}  // namespace

// Later sources win: the manifest replaces the host's bits, and attributes set at run time replace
// both. Each replaces the whole set except the folder bit, which stays the host's: 0x11 overridden
// with 0x20 gives 0x30. `key` must be a folded HandsetPath::Key(), or nothing matches.
void HandsetFolder::ApplyOverrides(const std::u16string& key, std::u16string_view name, EntryInfo* info) const {
  const auto details = manifest_.entries.find(key);
  if (details != manifest_.entries.end() && details->second.attributes)
    info->attributes = (info->attributes & kAttributeFolder) | *details->second.attributes;
  if (auto it = attributes_.find(key); it != attributes_.end())
    info->attributes = (info->attributes & kAttributeFolder) | it->second;
  if (!info->IsFolder()) {
    // A type given for this very entry beats the one for its extension.
    info->type = details != manifest_.entries.end() && details->second.type ? *details->second.type
                                                                           : manifest_.ExtensionType(name);
  }
}

// A negative folderFd means no open folder, and the full host path is used instead.
EntryInfo HandsetFolder::Describe(const HandsetPath& path, const fs::path& host, int folderFd) const {
  struct stat st {};
  const std::string leaf = folderFd >= 0 ? host.filename().string() : std::string();
  const bool found = folderFd >= 0 ? ::fstatat(folderFd, leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0
                                   : ::lstat(host.c_str(), &st) == 0;
  EntryInfo info = HostFacts(found, st, folderFd >= 0 ? HostAttributeBits(folderFd, leaf.c_str(), host.parent_path())
                                                      : HostAttributeBits(host));
  info.name = path.IsRoot() ? std::u16string{path.drive, u':'} : HostName(host);
  // A root has no names, and back() on an empty vector is undefined, so an empty name is passed.
  ApplyOverrides(path.Key(), path.IsRoot() ? std::u16string_view() : std::u16string_view(path.names.back()), &info);
  return info;
}

// Changes nothing in the object, so calls may overlap each other, but not SetAttributes or
// ForgetAttributes, which alter the map read here.
EntryInfo HandsetFolder::DescribeListed(int folderFd, const fs::path& folderHost, FolderEntry entry,
                                        const std::u16string& key) const {
  struct stat st {};
  const bool found = ::fstatat(folderFd, entry.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  EntryInfo info = HostFacts(found, st, HostAttributeBits(folderFd, entry.leaf.c_str(), folderHost));
  ApplyOverrides(key, entry.name, &info);
  // Moved last, because ApplyOverrides still needs the name for the type.
  info.name = std::move(entry.name);
  return info;
}

void HandsetFolder::SetAttributes(const HandsetPath& path, DWORD attributes) {
  // The folder bit is dropped, as the host alone decides what is a folder.
  attributes_[path.Key()] = attributes & ~kAttributeFolder;
}

// The host and the manifest decide again from here on; a path without set attributes is no error.
void HandsetFolder::ForgetAttributes(const HandsetPath& path) { attributes_.erase(path.Key()); }

}  // namespace dab::handset
