#pragma once
// Where the exclusion list comes from:
//   - "BackupExclusionList.dat" in the folder of the running program, read when an engine is
//     made (the list is emptied first);
//   - the handset's "C:\system\exclusion_lang.NN" and "c:\system\exclusion_help.NN" (NN = 01 to
//     31; the handset decides which it carries) and "c:\system\exclusion_system.dat", fetched by
//     every scan and appended.
// The handset's version file "z:\system\data\version.txt" is fetched first; its first line is
// the handset's version text. Handset files are copied to a temporary PC file of this process
// ("C:\excltemp-<process id>.dat", so that two processes never read each other's), read and
// deleted; a file that is missing or cannot be read is skipped.

#include <string>

namespace dab::engine {

struct EngineState;

inline constexpr char16_t kPcExclusionFileName[] = u"BackupExclusionList.dat";
inline constexpr char16_t kHandsetVersionFile[] = u"z:\\system\\data\\version.txt";

// The temporary PC file of this process that handset files are copied to.
std::u16string ExclusionTempFile();
// The PC exclusion file's path: the running program's folder (with its last backslash; "C:\"
// when its path has none) and the file name.
std::u16string PcExclusionFilePath();
void LoadPcExclusionList(EngineState& state);
// Sets HandsetVersion and appends the handset's exclusion files to the list.
void FetchHandsetExclusionLists(EngineState& state);

}  // namespace dab::engine
