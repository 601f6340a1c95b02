/*
 * Maps handset paths onto a host folder that has one sub-folder per drive. Open fixes the root,
 * requires at least one drive and loads the manifest if there is one. Resolve then walks a path
 * from DriveFolder through FindChild, one name at a time, and tells either the host path or why it
 * stopped. Attributes and types from the manifest are laid over what the host gives, and
 * attributes set while running are laid over those.
 */
#include "handset/handset_folder.h"

#include <algorithm>
#include <fstream>
#include <memory>
#include <iterator>
#include <system_error>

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
  // The size is tested first, so an empty name never reaches name[0].
  return (name.size() == 1 || (name.size() == 2 && name[1] == ':')) && IsLetter(name[0]);
}

bool IsFolderOrFile(const fs::file_status& status) {
  return status.type() == fs::file_type::directory || status.type() == fs::file_type::regular;
}

}  // namespace

fs::path HostLeaf(std::u16string_view name) { return fs::path(std::u16string(name)); }

// The placeholder must match as a whole, in either case; a partial copy is known by its prefix, in
// exact case.
bool IsLeftOutName(std::u16string_view name) {
  return text::NameIEquals(name, kPlaceholderName) || name.starts_with(kPartialPrefix);
}

bool IsHandsetEntry(const fs::directory_entry& entry) {
  std::error_code ec;
  if (!IsFolderOrFile(HostEntryStatus(entry, ec)) || ec) return false;
  return !IsLeftOutName(text::FromUtf8(entry.path().filename().string()));
}

std::optional<HandsetFolder> HandsetFolder::Open(const fs::path& folder, std::string* error, OpenProblem* problem) {
  // The default kind suits a folder that is absent or shows no drives, which may just not be
  // mounted. A manifest that is there but cannot be used is kInvalid instead.
  auto fail = [&](const std::string& reason, OpenProblem kind = OpenProblem::kUnreachable) -> std::optional<HandsetFolder> {
    if (error) *error = reason;
    if (problem) *problem = kind;
    return std::nullopt;
  };
  if (problem) *problem = OpenProblem::kNone;
  std::error_code ec;
  HandsetFolder handset;
  handset.root_ = fs::weakly_canonical(fs::absolute(folder, ec), ec);
  if (ec || !fs::is_directory(handset.root_, ec))
    return fail("the handset folder " + folder.string() + " does not exist or is not a folder");
  if (handset.Drives().empty())
    return fail("the handset folder " + handset.root_.string() +
                " has no drive folder: is the handset connected (and mounted, for a plpfuse mount)? A handset "
                "folder has one sub-folder per drive letter (C or C:, D or D:, ...)");
  const fs::path manifestPath = handset.root_ / kManifestFileName;
  // The manifest is optional; without one manifest_ keeps its default values.
  if (fs::is_regular_file(manifestPath, ec)) {
    std::ifstream in(manifestPath, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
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
    if (!IsDriveFolderName(name) || HostEntryStatus(*it, ec).type() != fs::file_type::directory) continue;
    drives.push_back(text::AsciiUpper(static_cast<char16_t>(name[0])));
  }
  std::sort(drives.begin(), drives.end());
  // Folders C, c and C: all give the letter C. std::unique removes only neighbours that are equal,
  // so the sort has to come first.
  drives.erase(std::unique(drives.begin(), drives.end()), drives.end());
  return drives;
}

bool HandsetFolder::HasDrive(char16_t drive) const { return DriveFolder(drive).has_value(); }

std::u16string HandsetFolder::VolumeName(char16_t drive) const {
  return manifest_.VolumeName(text::AsciiUpper(drive));
}

void HandsetFolder::SetVolumeName(char16_t drive, std::u16string name) {
  // Stored under the upper-case letter, as VolumeName looks it up, so c and C name the same
  // volume.
  manifest_.volumeNames[text::AsciiUpper(drive)] = std::move(name);
}

std::optional<fs::path> HandsetFolder::DriveFolder(char16_t drive) const {
  drive = text::AsciiUpper(drive);
  // Only A to Z may go on, since the cast to char and the step of 32 to lower case (C is 67, c is
  // 99) hold for those letters alone.
  if (drive < u'A' || drive > u'Z') return std::nullopt;
  // The upper-case folder wins when several spellings exist, the plain letter before "C:".
  const char upper = static_cast<char>(drive);
  const char lower = static_cast<char>(drive + 32);
  for (const std::string& name : {std::string{upper}, std::string{lower}, std::string{upper, ':'}, std::string{lower, ':'}}) {
    const fs::path candidate = root_ / name;
    std::error_code ec;
    if (HostEntryStatus(candidate, ec).type() == fs::file_type::directory) return candidate;
  }
  return std::nullopt;
}

std::optional<fs::path> HandsetFolder::FindChild(const fs::path& folder, std::u16string_view name,
                                                 fs::file_status* status) const {
  // Such a name is never found, even when it is on the disk. Resolve then answers kBadName for it
  // as a last name, and FolderSource::HostFor relies on that to recognise copies being written.
  if (IsLeftOutName(name)) return std::nullopt;
  std::error_code ec;
  if (auto utf8 = text::ToUtf8(name)) {
    // The exact spelling is tried first. It saves listing the folder, and where two host names
    // differ only in case, each can still be reached by its own spelling.
    fs::path exact = folder / HostLeaf(name);
    *status = HostEntryStatus(exact, ec);
    if (IsFolderOrFile(*status) && !ec) return exact;
  }
  // Otherwise the first child that matches without regard to case is taken, since the host may
  // tell cases apart where the handset path does not.
  for (const HostChild& child : Children(folder)) {
    if (text::NameIEquals(child.name, name)) {
      *status = HostEntryStatus(child.host, ec);
      return child.host;
    }
  }
  return std::nullopt;
}

HandsetFolder::Resolved HandsetFolder::Resolve(const HandsetPath& path) const {
  auto current = DriveFolder(path.drive);
  if (!current) return {PathProblem::kNoDrive, {}};
  fs::path host = *current;
  for (std::size_t i = 0; i < path.names.size(); ++i) {
    const bool last = i + 1 == path.names.size();
    fs::file_status status;
    auto child = FindChild(host, path.names[i], &status);
    if (!child) {
      // For C:\A\B\x.txt, a missing A or B gives kPathNotFound with no host path, while a missing
      // x.txt alone gives kFileNotFound below.
      if (!last) return {PathProblem::kPathNotFound, {}};
      auto utf8 = text::ToUtf8(path.names[i]);
      if (!utf8 || IsLeftOutName(path.names[i])) return {PathProblem::kBadName, {}};
      // The host path comes along with the problem so that a caller can create the entry there,
      // with the name spelled as asked.
      return {PathProblem::kFileNotFound, host / HostLeaf(path.names[i])};
    }
    // A file in the middle of a path cannot be walked through.
    if (!last && !fs::is_directory(status)) return {PathProblem::kPathNotFound, {}};
    host = *child;
  }
  // A path without names ends here with the drive folder itself.
  return {PathProblem::kNone, host};
}

void HandsetFolder::ApplyOverrides(const std::u16string& key, std::u16string_view name, EntryInfo* info) const {
  const auto details = manifest_.entries.find(key);
  if (details != manifest_.entries.end() && details->second.attributes)
    info->attributes = (info->attributes & kAttributeFolder) | *details->second.attributes;
  // Applied after the manifest, so attributes set while running win. Both steps keep the entry's
  // own folder bit, so an override replaces every other bit but that one.
  if (auto it = attributes_.find(key); it != attributes_.end())
    info->attributes = (info->attributes & kAttributeFolder) | it->second;
  // A type given for this very entry wins over the one its extension gives; folders get no type
  // here.
  if (!info->IsFolder()) {
    info->type = details != manifest_.entries.end() && details->second.type ? *details->second.type
                                                                           : manifest_.ExtensionType(name);
  }
}

void HandsetFolder::SetAttributes(const HandsetPath& path, DWORD attributes) {
  // ApplyOverrides adds the stored bits to the entry's own, so a folder bit kept here would make a
  // file look like a folder.
  attributes_[path.Key()] = attributes & ~kAttributeFolder;
}

void HandsetFolder::ForgetAttributes(const HandsetPath& path) { attributes_.erase(path.Key()); }

}  // namespace dab::handset
