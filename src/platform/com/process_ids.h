#pragma once
// The identities of the calling process and thread, as the Win32 calls of the same names give
// them. The thread id is the kernel's (gettid), so it matches what debuggers and /proc show.

#include "platform/base/win_types.h"

DWORD GetCurrentProcessId();
DWORD GetCurrentThreadId();
