#pragma once
// FileEntry: one handset file or folder in a session list, with its attributes, size, type,
// modification time and problem fields. Paths are handset paths ("C:\Documents\a.doc"), also for
// entries that describe a PC item.

#include <cstddef>
#include <string>
#include <vector>

#include "platform/base/win_types.h"
#include "platform/time/filetime.h"

namespace dab::engine {

// Problem kinds.
inline constexpr WORD kProblemNone = 0;
inline constexpr WORD kProblemTransfer = 4;       // the transfer from the handset failed
inline constexpr WORD kProblemArchiveFile = 5;    // the archive copy of a file failed
inline constexpr WORD kProblemArchiveFolder = 6;  // the archive copy of a folder failed

inline constexpr DWORD kAttributeReadOnly = 0x01;
inline constexpr DWORD kAttributeFolder = 0x10;
inline constexpr DWORD kAttributeArchive = 0x20;
// A symbolic link in the data folder, as the PC describes it: never a file or folder of the
// backup, never followed.
inline constexpr DWORD kAttributeLink = 0x400;

// The members are laid out largest first, so that an entry takes 128 bytes, not 144: a session
// list of a large handset holds one per file.
struct FileEntry {
  std::u16string path;
  std::u16string problemPath;
  std::u16string fileType;
  FILETIME modified{};
  // On a CopyList entry whose earlier PC copy is a file to be archived first: the index of that
  // ArchiveList entry. Its shift waits until the new copy is complete on this computer, so a
  // fetch that fails, is refused or is cancelled leaves every level as it was.
  std::size_t shiftFirst = kNoShift;
  static constexpr std::size_t kNoShift = static_cast<std::size_t>(-1);
  DWORD attributes = 0;
  DWORD problemCode = 0;
  DWORD size = 0;
  WORD problemKind = kProblemNone;
  // Set on the entries the scan could not take (a drive whose listing failed, a name that cannot
  // be a PC name, a path too long for the PC): they are in CopyList only to be reported, and
  // nothing may be fetched for them, even after their problem has been cleared.
  bool refusedByScan = false;
  // Set on the CopyList entries whose earlier PC copy could not be archived: fetching the file
  // would overwrite the only copy of the earlier version, so it waits for a run that archives it.
  bool archiveFailed = false;

  bool IsFolder() const { return (attributes & kAttributeFolder) != 0; }
  bool MayBeFetched() const { return !refusedByScan && !archiveFailed; }
  bool HasProblem() const { return problemKind != kProblemNone; }
};
static_assert(sizeof(void*) != 8 || sizeof(std::u16string) != 32 || sizeof(FileEntry) == 128);

}  // namespace dab::engine
