/*
 * Answers three questions about entry names, two from the text alone and one by looking at the
 * disk.
 */
#include "platform/files/pc_files.h"

#include <sys/stat.h>

#include "platform/files/host_path.h"

namespace dab::files {

bool IsTemporaryName(std::u16string_view name) { return name.starts_with(kTemporaryNamePrefix); }

bool IsSymbolicLink(std::u16string_view path) {
  detail::HostPath resolved;
  if (detail::ResolvePcPath(path, &resolved) != ERROR_SUCCESS || !resolved.exists) return false;
  struct stat st {};
  // lstat looks at the entry itself; stat would follow the link and never report one.
  return lstat(resolved.full.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

bool NamesOneEntry(std::u16string_view name) {
  return !name.empty() && name != u"." && name != u".." && name.find_first_of(u"\\/") == std::u16string_view::npos;
}

}  // namespace dab::files
