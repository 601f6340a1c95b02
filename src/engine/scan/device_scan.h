#pragma once
// The drive scan: one listing request per drive, the listing walked folder by folder and
// compared with the PC copy below Backup, the differences sorted into the session lists:
//   CopyList        handset files to fetch (and the entries the scan could not take, as problems)
//   ArchiveList     PC copies to shift into archive level 1 (changed, of another kind, vanished)
//   RemovalList     vanished PC files, and vanished folders when there are no archive levels
//   HandsetEmptyFolders, PcEmptyFolders, FoldersToCreate, FoldersToRemove
// The scan only reads both sides; it changes nothing on the PC or the handset.

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/base/win_types.h"

namespace dab::engine {

struct EngineState;

// The four handset files that are never fetched while they have no PC copy.
bool IsNeverFetchedName(std::u16string_view name);

// Chooses a drive for the scan under its folder name: appended to DriveLetters/DriveNames, or,
// when the name cannot be a folder name or another chosen drive already has it (ignoring case),
// its root goes to CopyList as a problem (123 or 183) and the drive is not scanned. The same
// letter under the same name again is already chosen. True when the drive will be scanned.
bool ChooseDrive(EngineState& state, char16_t letter, const std::u16string& name);

// The path room of the listing request: what the PC leaves for the handset's paths below the
// Backup folder of drive c.
WORD ListingPathRoom(EngineState& state);

// Scans DriveLetters[index]. Always 0; the outcome is in OperationStatus: 0, 1 when the user
// cancelled inside the listing, 38 when the reply ended early. A drive whose listing could not be
// had is a problem entry for its root, never an empty drive: one the handset refuses, one whose
// request cannot be sent or whose reply cannot be read (OperationStatus stays 0, and the other
// drives are scanned), and one whose listing ends early (with OperationStatus 38).
LONG ScanDrive(EngineState& state, std::size_t index);

}  // namespace dab::engine
