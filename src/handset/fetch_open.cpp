// Opening the files a fetch request names, in a folder handset on a POSIX system: never through
// a link, and by name in the folder of the file before where the request goes on in it.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <limits>

#include "handset/fetch_session.h"
#include "handset/host_source_file.h"
#include "platform/base/text.h"

namespace dab::handset {

FetchSession::Start FetchSession::Open(const std::u16string& pathText, const HandsetFolder& folder,
                                       const FaultPlan& faults, LastFolder* last) const {
  HandsetPath path;
  const PathProblem parsed = ParseHandsetPath(pathText, &path);
  if (parsed == PathProblem::kNone) {
    if (auto refusal = faults.FileRefusal(path)) return {*refusal, std::nullopt};
  }
  if (parsed != PathProblem::kNone) return {HandsetStatusFromProblem(parsed), std::nullopt};
  if (auto opened = OpenInLastFolder(path, *last)) return std::move(*opened);
  const HandsetFolder::Resolved resolved = folder.Resolve(path);
  if (resolved.problem != PathProblem::kNone) return {HandsetStatusFromProblem(resolved.problem), std::nullopt};
  // One lstat says that it is a file (not a link) and how long it is.
  struct stat st {};
  if (::lstat(resolved.host.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {kErrAccessDenied, std::nullopt};
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > std::numeric_limits<std::uint32_t>::max()) return {kErrTooBig, std::nullopt};
  HostFd fd(::open(resolved.host.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) return {kErrAccessDenied, std::nullopt};
  last->drive = path.drive;
  last->names.assign(path.names.begin(), path.names.end() - 1);
  last->fd = HostFd(::open(resolved.host.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  return Admit(path, std::make_unique<HostSourceFile>(std::move(fd), size), size);
}

std::optional<FetchSession::Start> FetchSession::OpenInLastFolder(const HandsetPath& path,
                                                                  const LastFolder& last) const {
  if (!last.fd || path.drive != last.drive || path.names.size() != last.names.size() + 1 ||
      !std::equal(last.names.begin(), last.names.end(), path.names.begin()))
    return std::nullopt;
  const std::u16string& leaf = path.names.back();
  // The placeholder and copies still being written are names the walk leaves out.
  if (leaf.starts_with(u'.')) return std::nullopt;
  const auto utf8 = text::ToUtf8(leaf);
  if (!utf8) return std::nullopt;
  // Never through a link; a special file opens without waiting and is left untouched.
  HostFd fd(::openat(last.fd.get(), utf8->c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat st {};
  if (!fd || ::fstat(fd.get(), &st) != 0) return std::nullopt;
  if (S_ISDIR(st.st_mode)) return Start{kErrAccessDenied, std::nullopt};
  if (!S_ISREG(st.st_mode)) return std::nullopt;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size > std::numeric_limits<std::uint32_t>::max()) return Start{kErrTooBig, std::nullopt};
  return Admit(path, std::make_unique<HostSourceFile>(std::move(fd), size), size);
}

}  // namespace dab::handset
