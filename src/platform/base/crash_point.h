#pragma once
// Crash points: places where a test stops the process as a kill would, to see what the next run
// makes of what is left. The variable DABACKUP_CRASH_POINT names the point ("fetch.renamed") and
// optionally which time it is reached ("fetch.renamed@3", the first time without); the process
// then ends at once by SIGKILL, with nothing flushed or closed. Without the variable a point
// does nothing; a build with DABACKUP_CRASH_POINTS off has none at all.

namespace dab::crash {

inline constexpr char kCrashPointVariable[] = "DABACKUP_CRASH_POINT";

#if DABACKUP_CRASH_POINTS
void Point(const char* name);

namespace detail {
// Ends the process at once, as a kill does (SIGKILL; TerminateProcess on Windows).
[[noreturn]] void EndAtOnce();
}  // namespace detail
#else
inline void Point(const char*) {}
#endif

}  // namespace dab::crash
