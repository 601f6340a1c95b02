#pragma once
// The payload that answers a drive listing: the root's name, a 32-bit value (the root's
// attributes), then the root's folder listing, depth first:
//   entry count (16-bit); per entry its name, attributes (32-bit), and then
//   for a folder its own folder listing, for a file its handset time (64-bit), size (32-bit)
//   and file-type text.

#include <cstdint>
#include <vector>

#include "handset/byte_io.h"
#include "handset/fault_plan.h"
#include "handset/handset_folder.h"
#include "handset/listed_sizes.h"

namespace dab::handset {

// Threads that read a listing's folders (stat and attributes per entry); the listing's bytes are
// the same for any number.
inline constexpr unsigned kListingWorkers = 4;

// The listing of a whole drive (which the folder has); the announced sizes go into *sizes.
Bytes BuildDriveListing(const HandsetFolder& folder, char16_t drive, const std::vector<ExtraEntry>& extras,
                        ListedSizes* sizes, unsigned workers = kListingWorkers);
// The same in blocks of about 1 MiB, as the reply takes it (a listing of a million files is tens
// of MB, never held in one buffer).
Blocks BuildDriveListingBlocks(const HandsetFolder& folder, char16_t drive, const std::vector<ExtraEntry>& extras,
                               ListedSizes* sizes, unsigned workers = kListingWorkers);

}  // namespace dab::handset
