#pragma once
// A copy as the disk holds it, and whether it is still the copy its record describes: of the
// recorded kind, size and checksum (the sum of its bytes, as the engine summed them when it
// wrote the copy).

#include <cstdint>
#include <string>
#include <string_view>

#include "catalogue/catalogue_listing.h"
#include "platform/files/pc_files.h"

namespace dab::tools {

// The file type the engine records for a folder it made for an empty handset folder.
inline constexpr std::u16string_view kOpenFolderType = u"EPOC32.OpenFolder";
bool IsFolderRecord(const catalogue::CatalogueRecord& record);

struct CopyOnDisk {
  enum class Kind { kMissing, kFile, kFolder, kLink, kUnreadable };
  Kind kind = Kind::kMissing;
  DWORD error = 0;  // why it could not be looked at (kUnreadable)
  files::FindData info;
};
// Looks at the copy without reading it. A symbolic link at the copy or on its way from the data
// path is reported as one, never followed: the data folder holds no link of its own.
CopyOnDisk LookAtCopy(std::u16string_view dataPath, std::u16string_view pcPath);

struct CopyCheck {
  bool intact = false;
  std::string problem;       // "checksum 294 recorded, 301 found", "a folder where a file was recorded", ...
  std::uint64_t bytesRead = 0;
};
// Compares the copy with its record; reads every byte of a file to sum it.
CopyCheck CheckCopy(std::u16string_view pcPath, const CopyOnDisk& copy, const catalogue::CatalogueRecord& record);

}  // namespace dab::tools
