#include "handset/folder_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>

#include "handset/host_source_file.h"
#include "handset/host_time.h"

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
  if (resolved.problem == PathProblem::kFileNotFound) return kErrPathNotFound;
  if (resolved.problem != PathProblem::kNone) return HandsetStatusFromProblem(resolved.problem);
  std::error_code ec;
  if (!fs::is_directory(fs::symlink_status(resolved.host, ec))) return kErrPathNotFound;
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

HandsetStatus FolderSource::Open(const HandsetPath& path, std::unique_ptr<SourceFile>* file) {
  const HandsetFolder::Resolved resolved = folder_->Resolve(path);
  if (resolved.problem != PathProblem::kNone) return HandsetStatusFromProblem(resolved.problem);
  // Never through a link; a folder or special file is not a file to read.
  HostFd fd(::open(resolved.host.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat st {};
  if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return kErrAccessDenied;
  *file = std::make_unique<HostSourceFile>(std::move(fd), static_cast<std::uint64_t>(st.st_size));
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
  fs::last_write_time(resolved.host, FromFileTime(time), ec);
  return ec ? kErrAccessDenied : kErrNone;
}

}  // namespace dab::handset
