#pragma once
// The payload that answers a drive listing: the root's name, a 32-bit value (the root's
// attributes), then the root's folder listing, depth first:
//   entry count (16-bit); per entry its name, attributes (32-bit), and then
//   for a folder its own folder listing, for a file its handset time (64-bit), size (32-bit)
//   and file-type text.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "handset/byte_io.h"
#include "handset/fault_plan.h"
#include "handset/handset_folder.h"

namespace dab::handset {

// HandsetPath::Key() → the size the listing announced for a file.
using ListedSizes = std::map<std::u16string, std::uint32_t>;

// The listing of a whole drive (which the folder has); the announced sizes go into *sizes.
Bytes BuildDriveListing(const HandsetFolder& folder, char16_t drive, const std::vector<ExtraEntry>& extras,
                        ListedSizes* sizes);

}  // namespace dab::handset
