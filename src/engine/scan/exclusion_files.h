#pragma once
// Where the exclusion list comes from:
//   - "BackupExclusionList.dat" of the running program, read when an engine is made (the list is
//     emptied first): beside the program, or, for a program in a folder named bin (an installed
//     one: /usr/bin/dabackup), in the share/dabackup folder beside that (/usr/share/dabackup), where
//     a program's data belongs;
//   - the person's own list for the device (UserExclusionFilePath), read next, in UTF-8 with
//     comment lines (ReadUserListLines);
//   - the handset's "C:\system\exclusion_lang.NN" and "c:\system\exclusion_help.NN" (NN = 01 to
//     31; the handset decides which it carries) and "c:\system\exclusion_system.dat", fetched by
//     every scan and appended.
// The handset's version file "z:\system\data\version.txt" is fetched first; its first line is
// the handset's version text. Handset files are copied to a temporary PC file of this process
// ("C:\excltemp-<process id>.dat", so that two processes never read each other's), read and
// deleted; a file that is missing or cannot be read is skipped.

#include <span>
#include <string>

#include "platform/base/win_types.h"

namespace dab::engine {

struct EngineState;

inline constexpr char16_t kPcExclusionFileName[] = u"BackupExclusionList.dat";
inline constexpr char16_t kHandsetVersionFile[] = u"z:\\system\\data\\version.txt";

// The handset's version text from the content of its version file: the first line with its
// line end (a CR LF pair read as its LF), at most 8095 characters, each byte one character.
std::u16string HandsetVersionLine(std::span<const BYTE> content);

// The temporary PC file of this process that handset files are copied to.
std::u16string ExclusionTempFile();
// The PC exclusion file's path: the running program's folder (with its last backslash; "C:\"
// when its path has none), or the share\dabackup folder beside a program folder named bin, and
// the file name.
std::u16string PcExclusionFilePath();
void LoadPcExclusionList(EngineState& state);
// Sets HandsetVersion and appends the handset's exclusion files to the list.
void FetchHandsetExclusionLists(EngineState& state);

}  // namespace dab::engine
