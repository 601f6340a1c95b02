// The public face of path mapping: PC path to host path and back.

#include <unistd.h>

#include <climits>

#include "platform/base/text.h"
#include "platform/files/drive_map.h"
#include "platform/files/host_path.h"
#include "platform/files/pc_files.h"

namespace dab::files {
namespace {

// The part of `path` below `folder`, when it lies there (both lexically normal).
std::optional<std::filesystem::path> RelativeBelow(const std::filesystem::path& path,
                                                   const std::filesystem::path& folder) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
    if (f->empty()) continue;  // the trailing "" of "/x/"
    // Compares whole components, case-sensitively, so /ab does not count as lying below /a.
    if (p == path.end() || *p != *f) return std::nullopt;
  }
  // Empty parts are skipped, so /a/b/ below /a gives b, without a trailing slash.
  std::filesystem::path rest;
  for (; p != path.end(); ++p)
    if (!p->empty()) rest /= *p;
  return rest;
}

// The root counts as one component: "/" has depth 1 and "/home/ann" depth 3. Only the comparison
// between mappings matters.
std::size_t Depth(const std::filesystem::path& folder) {
  std::size_t depth = 0;
  for (const auto& part : folder)
    if (!part.empty()) ++depth;
  return depth;
}

}  // namespace

DWORD MapToHost(std::u16string_view pcPath, std::filesystem::path* host) {
  detail::HostPath resolved;
  // On failure `host` is left untouched.
  if (DWORD status = detail::ResolvePcPath(pcPath, &resolved)) return status;
  *host = resolved.full;
  return ERROR_SUCCESS;
}

// Makes the path absolute and normal in its text alone, without resolving links, then tries every
// mapping and spells the path from the best one.
std::u16string HostToPcPath(const std::filesystem::path& host) {
  std::error_code error;
  std::filesystem::path path = host.is_absolute() ? host : std::filesystem::absolute(host, error);
  // Without a current folder to build on, the path is used as it was given.
  if (error) path = host;
  path = path.lexically_normal();

  // The mapping that holds the path deepest down names it: C:\x rather than Z:\home\ann\...\x.
  const detail::Mapping* best = nullptr;
  std::filesystem::path bestRest;
  std::size_t bestDepth = 0;
  // `best` points into this vector, so it has to live until the name has been read.
  const std::vector<detail::Mapping> mappings = detail::AllMappings();
  for (const detail::Mapping& mapping : mappings) {
    const std::filesystem::path folder = mapping.folder.lexically_normal();
    std::optional<std::filesystem::path> rest = RelativeBelow(path, folder);
    if (!rest) continue;
    const std::size_t depth = Depth(folder);
    // With Z: on "/" (depth 1) and C: on "/home/ann/drive_c" (depth 4), a file in the latter gets
    // C:. When two mappings are equally deep, the smaller name wins, so the result does not depend
    // on the order of the mappings.
    if (!best || depth > bestDepth || (depth == bestDepth && mapping.name < best->name)) {
      best = &mapping;
      bestRest = std::move(*rest);
      bestDepth = depth;
    }
  }
  // Outside every mapping the host path is returned with its forward slashes; a PC path that
  // starts with "/" is read as a host path.
  if (!best) return text::FromUtf8(path.generic_string());

  std::u16string pc = best->name;
  for (const auto& part : bestRest) {
    pc += u'\\';
    pc += text::FromUtf8(part.string());
  }
  // The mapped folder itself becomes a root such as "C:\", not a bare "C:".
  if (bestRest.empty()) pc += u'\\';
  return pc;
}

bool IsUncPath(std::u16string_view pcPath) {
  return pcPath.size() >= 2 && pcPath[0] == u'\\' && pcPath[1] == u'\\';
}

std::u16string ModuleFileName() {
  char buffer[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof buffer);
  // readlink adds no NUL and cuts a long target without an error, so a completely filled buffer
  // may be incomplete and counts as a failure.
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer) return {};
  return HostToPcPath(std::filesystem::path(std::string(buffer, static_cast<std::size_t>(length))));
}

}  // namespace dab::files
