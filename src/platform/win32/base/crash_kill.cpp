// Crash points on Windows end the process with TerminateProcess, as SIGKILL ends it on Linux.

#include "platform/base/crash_point.h"

#if DABACKUP_CRASH_POINTS

#include "platform/win32/base/kernel32.h"

namespace dab::crash::detail {

void EndAtOnce() { win32::TerminateThisProcess(137); }  // what a shell reports for SIGKILL

}  // namespace dab::crash::detail

#endif
