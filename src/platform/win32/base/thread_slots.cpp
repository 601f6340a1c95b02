// Thread-local storage slots of the system (kernel32).

#include "platform/base/thread_slots.h"

#include "platform/win32/base/kernel32.h"

DWORD TlsAlloc() { return dab::win32::TlsAlloc(); }
BOOL TlsFree(DWORD index) { return dab::win32::TlsFree(index) ? TRUE : FALSE; }
void* TlsGetValue(DWORD index) { return dab::win32::TlsGetValue(index); }
BOOL TlsSetValue(DWORD index, void* value) { return dab::win32::TlsSetValue(index, value) ? TRUE : FALSE; }
