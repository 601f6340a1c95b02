#pragma once
// The copy a catalogue record stands for. A record is outside input (a catalogue may come from
// another computer or from Windows): a name that would leave its folder never becomes a path.

#include <optional>
#include <string>
#include <string_view>

#include "catalogue/catalogue_listing.h"
#include "tools/backup_set.h"

namespace dab::tools {

// A name a record may hold: it names one entry of its folder (not empty, not "." or "..", no
// "\", "/" or ":", no control character).
bool IsUsableName(std::u16string_view name);
// The record's drive letter, upper-cased, when it is one (A to Z).
std::optional<char16_t> DriveLetterOf(const catalogue::CatalogueRecord& record);

// <data path>\<level folder>\<drive folder>\<folder path>\<name>, or nothing when a name of the
// record is not usable.
std::optional<std::u16string> CopyPathOf(const BackupSet& set, const catalogue::CatalogueRecord& record);
// The handset file the record stands for, "C:\Documents\a.txt", or nothing when a name is not
// usable.
std::optional<std::u16string> HandsetPathOf(const catalogue::CatalogueRecord& record);

}  // namespace dab::tools
