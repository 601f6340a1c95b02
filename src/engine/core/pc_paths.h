#pragma once
// Where the PC keeps the copies of handset files:
//   Backup copy:      DataPath\Backup\<drive folder>\<handset path after its root>
//   archive level n:  DataPath\Archive<n>\<drive folder>\<handset path after its root>
// The drive folder is "Internal" for drive C and the handset's volume name otherwise. Every TAB
// becomes a space. Handset names are outside input: a path whose names could leave their
// folder, or that does not fit the PC's 259 characters, is refused rather than mapped.

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/base/win_types.h"

namespace dab::engine {

struct EngineState;

// Paths count at most this many UTF-16 units (a 260-unit buffer with its NUL).
inline constexpr std::size_t kMaxPathLength = 259;

void NormalizeTabs(std::u16string& text);
std::u16string NormalizedTabs(std::u16string_view text);

// A name may become a PC file or folder name: not empty, not "." or "..", valid UTF-16 (no
// unpaired surrogate, which no file system and no catalogue text can hold), and without `\`,
// `/`, `:`, NUL or any other control character except TAB (which becomes a space).
bool IsUsableName(std::u16string_view name);

// Whether the text holds a surrogate that is not half of a pair.
bool HoldsUnpairedSurrogate(std::u16string_view text);
// A handset text (a file type, say) as the catalogue can keep it: each unpaired surrogate
// becomes U+FFFD.
std::u16string SoundText(std::u16string_view text);

// A name that the PC path mapping does not keep as it stands: a TAB becomes a space, and U+FFFD
// stands for what the handset could not spell. Such a name may meet another's PC name.
bool IsMappedName(std::u16string_view name);


// A temporary of the engine's beside the PC copy `pcPath`, in its folder: the platform's
// temporary prefix, `kind`, '-' and eight hex digits of a hash of the copy's folded name (the same
// for every spelling of the name, so the next run finds it from the copy's path alone).
std::u16string TemporaryBeside(std::u16string_view pcPath, std::u16string_view kind);

// A handset folder, a backslash unless the folder is empty or ends in one, and a name.
std::u16string JoinPath(std::u16string_view folder, std::u16string_view name);

// A PC path, or why there is none: ERROR_INVALID_NAME (123) when a name of the handset path or
// the drive folder is not usable, ERROR_FILENAME_EXCED_RANGE (206) when the handset path or the
// PC path is longer than kMaxPathLength.
struct PcPath {
  std::u16string path;
  DWORD error = 0;
  explicit operator bool() const { return error == 0; }
};

// The Backup copy of `handsetPath`; with a null path the Backup folder with a trailing
// backslash. The drive folder comes from DriveLetters/DriveNames (the entry whose letter equals
// the path's first character exactly); while DriveLetters is empty it is asked from the device
// link, and nothing is appended when it cannot be had.
PcPath MakeBackupPath(EngineState& state, const char16_t* handsetPath);
// The copy at archive `level`; with a null path the archive folder without a trailing
// backslash. Only DriveLetters/DriveNames give the drive folder.
PcPath MakeArchivePath(const EngineState& state, const char16_t* handsetPath, unsigned level);

}  // namespace dab::engine
