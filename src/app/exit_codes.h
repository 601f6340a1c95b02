#pragma once
// The exit statuses of dabackup, as its --help, its man page and the README list them. Scripts
// and scheduled runs rely on them: never renumber, only add.

#include <string>

namespace dab::app {

// Everything that was asked was done; for a backup: every file was backed up.
inline constexpr int kExitSuccess = 0;
// The operation ran and failed: a backup whose run stopped (a catalogue that cannot be opened,
// a folder that cannot be made, ...), a file that cannot be read or imported.
inline constexpr int kExitFailed = 1;
// The command line is wrong: an unknown command or option, a missing or malformed argument, a
// drive letter the handset lacks.
inline constexpr int kExitUsage = 2;
// The registry database or the home folder cannot be used (damaged, locked, not writable).
inline constexpr int kExitRegistry = 3;
// The settings cannot work: no data path, a data path that cannot be made or that lies inside
// the handset folder (or the handset folder inside it), a device name that cannot be a file
// name, no drive chosen for backup, a handset.ini with an error.
inline constexpr int kExitSettings = 4;
// The handset is not reachable: its folder is missing or holds no drive (the mount point of a
// handset that is not connected), or the link went down. A scheduled run that finds no handset
// ends with this status and one line on standard error.
inline constexpr int kExitHandsetUnreachable = 5;
// Another run holds the data folder: the engine answered 33 (lock violation). Nothing changed.
inline constexpr int kExitDataFolderInUse = 6;
// The backup finished, but some files were not backed up (or not archived); standard error
// names each with its reason. As rsync's 23.
inline constexpr int kExitPartial = 23;
// 128 + the signal number: the command stopped cleanly on SIGINT (130), SIGTERM (143) or SIGHUP
// (129). Nothing was left half-written; the next backup goes on.
inline constexpr int kExitSignalBase = 128;

// The engine's result for a lock that another run holds (ERROR_LOCK_VIOLATION).
inline constexpr long kResultLockViolation = 33;

inline constexpr const char* kExitCodesHelp =
    "Exit status:\n"
    "  0    success: everything asked was done (every file backed up)\n"
    "  1    the operation failed (a backup that stopped, a file that cannot be read, ...)\n"
    "  2    bad command line (also a drive letter the handset lacks)\n"
    "  3    the registry database or the home folder could not be used\n"
    "  4    the settings cannot work (no data path, a data path inside the handset folder, ...)\n"
    "  5    the handset is not reachable (not connected, not mounted, the link went down)\n"
    "  6    another run holds the data folder; nothing was changed\n"
    "  23   the backup finished, but some files were not backed up (listed on standard error)\n"
    "  128+N  stopped cleanly by signal N: 130 Ctrl-C (SIGINT), 143 SIGTERM, 129 SIGHUP";

}  // namespace dab::app
