#pragma once
// Building the LocatedPath argument of the device link's file operations.

#include <optional>
#include <string_view>

#include "interfaces/device_link.h"

namespace dab::engine {

// Nothing when the path does not fit (259 characters and the NUL): a path is never cut short,
// since a shortened path names another file.
std::optional<LocatedPath> MakeLocatedPath(WORD location, std::u16string_view path);

}  // namespace dab::engine
