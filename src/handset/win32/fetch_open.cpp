// Opening the files a fetch request names, in a folder handset on Windows: each by its path,
// never through a reparse point.

#include <limits>

#include "handset/fetch_session.h"
#include "handset/win32/handle_source_file.h"

namespace dab::handset {

FetchSession::Start FetchSession::Open(const std::u16string& pathText, const HandsetFolder& folder,
                                       const FaultPlan& faults, LastFolder*) const {
  HandsetPath path;
  const PathProblem parsed = ParseHandsetPath(pathText, &path);
  if (parsed == PathProblem::kNone) {
    if (auto refusal = faults.FileRefusal(path)) return {*refusal, std::nullopt};
  }
  if (parsed != PathProblem::kNone) return {HandsetStatusFromProblem(parsed), std::nullopt};
  const HandsetFolder::Resolved resolved = folder.Resolve(path);
  if (resolved.problem != PathProblem::kNone) return {HandsetStatusFromProblem(resolved.problem), std::nullopt};
  OwnedHandle handle;
  std::uint64_t size = 0;
  if (const HandsetStatus status = OpenHostFileForReading(resolved.host, &handle, &size); status != kErrNone)
    return {status, std::nullopt};
  if (size > std::numeric_limits<std::uint32_t>::max()) return {kErrTooBig, std::nullopt};
  return Admit(path, std::make_unique<HandleSourceFile>(std::move(handle), size), size);
}

}  // namespace dab::handset
