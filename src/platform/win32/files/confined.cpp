// Confined folders on Windows: reparse points (symbolic links and junctions) below them are
// entries of their own, as symbolic links are below a confined folder on Linux.

#include <algorithm>
#include <atomic>
#include <map>
#include <utility>
#include <mutex>

#include "platform/base/text.h"
#include "platform/files/pc_files.h"
#include "platform/win32/files/kernel32_files.h"
#include "platform/win32/files/system_path.h"

namespace dab::files {
namespace {

constexpr DWORD kReparsePoint = FILE_ATTRIBUTE_REPARSE_POINT;

struct Confinements {
  std::mutex lock;
  std::map<std::uint64_t, std::u16string> folders;  // folded, with a trailing backslash
  std::uint64_t next = 1;
};

Confinements& State() {
  static Confinements state;
  return state;
}

std::u16string FoldedFolder(const std::u16string& path) {
  std::u16string folded = text::FoldName(path);
  if (folded.empty() || folded.back() != u'\\') folded += u'\\';
  return folded;
}

// The confined folder that `path` lies below, folded; empty when none.
std::u16string ConfiningFolder(const std::u16string& path) {
  const std::u16string folded = text::FoldName(win32::FullPath(path));
  std::lock_guard guard(State().lock);
  std::u16string best;
  for (const auto& [id, folder] : State().folders)
    if (folded.size() > folder.size() && folded.starts_with(folder) && folder.size() > best.size()) best = folder;
  return best;
}

}  // namespace

namespace detail {

bool IsBelowConfinedFolder(const std::u16string& path) { return !ConfiningFolder(path).empty(); }

bool IsReparsePoint(const std::u16string& path) {
  std::uint32_t attributes = 0;
  return win32::GetAttributes(path, &attributes) == 0 && (attributes & kReparsePoint) != 0;
}

DWORD CheckNoReparsePointOnTheWay(const std::u16string& given, bool includeLast) {
  const std::u16string path = win32::FullPath(given);
  const std::u16string folder = ConfiningFolder(path);
  if (folder.empty()) return ERROR_SUCCESS;
  // Each component below the confined folder, in the spelling given.
  for (std::size_t at = path.find(u'\\', folder.size()); at != std::u16string::npos; at = path.find(u'\\', at + 1))
    if (IsReparsePoint(path.substr(0, at))) return ERROR_STOPPED_ON_SYMLINK;
  if (includeLast && IsReparsePoint(path)) return ERROR_STOPPED_ON_SYMLINK;
  return ERROR_SUCCESS;
}

}  // namespace detail

DWORD ConfinedFolder::Confine(std::u16string_view folder, ConfinedFolder* out) {
  std::u16string path;
  if (DWORD status = detail::SystemPath(folder, &path)) return status;
  std::uint32_t attributes = 0;
  if (DWORD status = win32::GetAttributes(path, &attributes)) return status;
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return ERROR_DIRECTORY;
  out->Release();
  std::lock_guard guard(State().lock);
  out->id_ = State().next++;
  State().folders[out->id_] = FoldedFolder(win32::FullPath(path));
  return ERROR_SUCCESS;
}

void ConfinedFolder::Release() {
  if (id_ == 0) return;
  std::lock_guard guard(State().lock);
  State().folders.erase(id_);
  id_ = 0;
}

}  // namespace dab::files
