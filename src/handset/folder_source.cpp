/*
 * Answers handset file requests from a folder on the host. Listing, reading an entry's facts and
 * setting its time or attributes go through HandsetFolder::Resolve, whose problems become handset
 * statuses. Creating, renaming and removing go through HostFor, which also accepts names that do
 * not exist yet and the names of copies being written. Attributes are kept in the folder object by
 * handset path, not on the host, so Rename, Delete and RemoveFolder drop them once the host entry
 * has moved or gone.
 */
#include "handset/folder_source.h"

#include <system_error>

#include "handset/host_time.h"
#include "platform/base/text.h"

namespace fs = std::filesystem;

namespace dab::handset {

HandsetStatus FolderSource::Drives(std::vector<SourceDrive>* drives) {
  drives->clear();
  for (char16_t letter : folder_->Drives()) drives->push_back({letter, folder_->VolumeName(letter)});
  return kErrNone;
}

HandsetStatus FolderSource::List(const HandsetPath& folder, std::vector<EntryInfo>* entries) {
  entries->clear();
  const HandsetFolder::Resolved resolved = folder_->Resolve(folder);
  // Resolve says kFileNotFound when just the last name is missing. Here that name is the folder to
  // list, so the answer is a missing path, not a missing file.
  if (resolved.problem == PathProblem::kFileNotFound) return kErrPathNotFound;
  if (resolved.problem != PathProblem::kNone) return HandsetStatusFromProblem(resolved.problem);
  std::error_code ec;
  // Resolve also succeeds for a file, and a file cannot be listed.
  if (!fs::is_directory(HostEntryStatus(resolved.host, ec))) return kErrPathNotFound;
  for (const HostChild& child : folder_->Children(resolved.host))
    entries->push_back(folder_->Describe(folder.Child(child.name), child.host));
  return kErrNone;
}

HandsetStatus FolderSource::Stat(const HandsetPath& path, EntryInfo* info) {
  const HandsetFolder::Resolved resolved = folder_->Resolve(path);
  if (resolved.problem != PathProblem::kNone) return HandsetStatusFromProblem(resolved.problem);
  *info = folder_->Describe(path, resolved.host);
  return kErrNone;
}

HandsetStatus FolderSource::SetAttributes(const HandsetPath& path, DWORD attributes) {
  const HandsetFolder::Resolved resolved = folder_->Resolve(path);
  if (resolved.problem != PathProblem::kNone) return HandsetStatusFromProblem(resolved.problem);
  // Kept by the folder object, as the device link keeps them (the host file is not changed).
  folder_->SetAttributes(path, attributes & ~kAttributeFolder);
  return kErrNone;
}

HandsetStatus FolderSource::SetLastWrite(const HandsetPath& path, FILETIME time) {
  const HandsetFolder::Resolved resolved = folder_->Resolve(path);
  if (resolved.problem != PathProblem::kNone) return HandsetStatusFromProblem(resolved.problem);
  std::error_code ec;
  // Unlike the attributes, the time is written to the host file itself.
  fs::last_write_time(resolved.host, FromFileTime(time), ec);
  return ec ? kErrAccessDenied : kErrNone;
}

namespace {

// The names of copies being written into the folder handset (HandsetFolder leaves them out).
constexpr std::u16string_view kPartialPrefix = u".dabackup-partial-";

}  // namespace

// A missing last name is no error here: *host then tells where the entry would be made and *exists
// is false. A missing folder further up is still an error. Roots are refused first, before the
// last name is read below.
HandsetStatus FolderSource::HostFor(const HandsetPath& path, fs::path* host, bool* exists) const {
  if (path.IsRoot()) return kErrAccessDenied;
  HandsetFolder::Resolved resolved = folder_->Resolve(path);
  if (resolved.problem == PathProblem::kBadName && path.names.back().starts_with(kPartialPrefix)) {
    // A copy being written: the folder handset lists it as nothing, but it lies in its folder.
    const HandsetFolder::Resolved parent = folder_->Resolve(path.Parent());
    // Only whether the conversion works matters; a name that has no UTF-8 form is refused below.
    const auto leaf = text::ToUtf8(path.names.back());
    if (parent.problem != PathProblem::kNone) return HandsetStatusFromProblem(parent.problem);
    if (!leaf) return kErrBadName;
    // The problem is set to kFileNotFound even if the partial copy is already there; the look at
    // the host below decides *exists.
    resolved = {PathProblem::kFileNotFound, parent.host / HostLeaf(path.names.back())};
  }
  if (resolved.problem != PathProblem::kNone && resolved.problem != PathProblem::kFileNotFound)
    return HandsetStatusFromProblem(resolved.problem);
  *host = resolved.host;
  std::error_code ec;
  const fs::file_status status = HostEntryStatus(*host, ec);
  // A link or special file in the host folder is not the handset's to touch.
  if (fs::exists(status) && status.type() != fs::file_type::regular && status.type() != fs::file_type::directory)
    return kErrAccessDenied;
  *exists = fs::exists(status);
  return kErrNone;
}

HandsetStatus FolderSource::Rename(const HandsetPath& from, const HandsetPath& to) {
  fs::path fromHost, toHost;
  bool fromExists = false, toExists = false;
  if (const HandsetStatus status = HostFor(from, &fromHost, &fromExists); status != kErrNone) return status;
  if (!fromExists) return kErrNotFound;
  if (const HandsetStatus status = HostFor(to, &toHost, &toExists); status != kErrNone) return status;
  // The check has to come before the rename, because fs::rename replaces an existing file without
  // asking.
  if (toExists) return kErrAlreadyExists;
  std::error_code ec;
  fs::rename(fromHost, toHost, ec);
  if (ec) return kErrAccessDenied;
  // Attributes set under the old path are dropped, not moved, so a later file of that name does
  // not inherit them.
  folder_->ForgetAttributes(from);
  return kErrNone;
}

HandsetStatus FolderSource::HostForFile(const HandsetPath& path, fs::path* host) const {
  bool exists = false;
  if (const HandsetStatus status = HostFor(path, host, &exists); status != kErrNone) return status;
  std::error_code ec;
  // A path where nothing exists yet passes, as does an existing file, which may then be
  // overwritten.
  if (exists && fs::is_directory(HostEntryStatus(*host, ec))) return kErrAccessDenied;
  return kErrNone;
}

HandsetStatus FolderSource::Delete(const HandsetPath& path) {
  fs::path host;
  bool exists = false;
  if (const HandsetStatus status = HostFor(path, &host, &exists); status != kErrNone) return status;
  if (!exists) return kErrNotFound;
  std::error_code ec;
  if (fs::is_directory(HostEntryStatus(host, ec))) return kErrAccessDenied;
  EntryInfo info = folder_->Describe(path, host);
  if (info.attributes & kAttributeReadOnly) return kErrAccessDenied;
  // fs::remove answers false without an error when the file has vanished in the meantime; that
  // counts as a failure too.
  if (!fs::remove(host, ec) || ec) return kErrAccessDenied;
  folder_->ForgetAttributes(path);
  return kErrNone;
}

HandsetStatus FolderSource::MakeFolder(const HandsetPath& path) {
  HandsetPath at;
  at.drive = path.drive;
  // Asked first because a path without names skips the loop and would otherwise succeed on a drive
  // that is not there.
  if (!folder_->HasDrive(path.drive)) return kErrNotReady;
  // Every missing level is made in turn: for C:\A\B with A present, A is passed over and B is
  // created. A folder that already exists in full is a success, and levels made before a failure
  // stay.
  for (const std::u16string& name : path.names) {
    at = at.Child(name);
    fs::path host;
    bool exists = false;
    if (const HandsetStatus status = HostFor(at, &host, &exists); status != kErrNone) return status;
    std::error_code ec;
    if (exists) {
      if (!fs::is_directory(HostEntryStatus(host, ec))) return kErrAlreadyExists;
      continue;
    }
    if (!fs::create_directory(host, ec) || ec) return kErrAccessDenied;
  }
  return kErrNone;
}

HandsetStatus FolderSource::RemoveFolder(const HandsetPath& path) {
  fs::path host;
  bool exists = false;
  if (const HandsetStatus status = HostFor(path, &host, &exists); status != kErrNone) return status;
  if (!exists) return kErrPathNotFound;
  std::error_code ec;
  if (!fs::is_directory(HostEntryStatus(host, ec))) return kErrPathNotFound;
  if (!folder_->Children(host).empty()) return kErrInUse;
  // What the handset does not show (placeholders) goes with the folder.
  for (fs::directory_iterator it(host, ec), end; !ec && it != end; it.increment(ec)) {
    // Links and sub-folders are left alone. If one is present, the removal below fails, since
    // fs::remove takes only an empty folder.
    if (it->is_regular_file() && !it->is_symlink()) fs::remove(it->path(), ec);
  }
  if (!fs::remove(host, ec) || ec) return kErrAccessDenied;
  folder_->ForgetAttributes(path);
  return kErrNone;
}

}  // namespace dab::handset
