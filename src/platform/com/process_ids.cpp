/*
 * Returns the kernel's positive pid_t ids, which a DWORD holds unchanged.
 */
#include "platform/com/process_ids.h"

#include <sys/types.h>
#include <unistd.h>

DWORD GetCurrentProcessId() { return static_cast<DWORD>(::getpid()); }

DWORD GetCurrentThreadId() { return static_cast<DWORD>(::gettid()); }
