#pragma once
// The exit codes of dabackup, as its --help lists them. Scripts rely on them: never renumber.

namespace dab::app {

inline constexpr int kExitSuccess = 0;
// The operation ran and failed (a file that cannot be read or imported; a backup whose result
// is not zero).
inline constexpr int kExitFailed = 1;
// The command line is wrong: an unknown command or option, a missing argument.
inline constexpr int kExitUsage = 2;
// The registry database or the home folder cannot be used (damaged, locked, not writable).
inline constexpr int kExitRegistry = 3;

inline constexpr const char* kExitCodesHelp =
    "Exit codes:\n"
    "  0  success\n"
    "  1  the operation failed\n"
    "  2  bad command line\n"
    "  3  the registry database or the home folder could not be used";

}  // namespace dab::app
