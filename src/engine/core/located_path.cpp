/*
 * Copies a path into the fixed array of a LocatedPath.
 */
#include "engine/core/located_path.h"

#include <algorithm>

namespace dab::engine {

std::optional<LocatedPath> MakeLocatedPath(WORD location, std::u16string_view path) {
  LocatedPath located;
  // The >= keeps one unit for the NUL; an embedded NUL would end the path early.
  if (path.size() >= std::size(located.path) || path.find(u'\0') != std::u16string_view::npos) return std::nullopt;
  located.location = location;
  std::copy(path.begin(), path.end(), located.path);
  return located;
}

}  // namespace dab::engine
