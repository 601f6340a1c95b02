#include "platform/com/process_ids.h"

#include "platform/win32/base/kernel32.h"

DWORD GetCurrentProcessId() { return dab::win32::CurrentProcessId(); }
DWORD GetCurrentThreadId() { return dab::win32::CurrentThreadId(); }
