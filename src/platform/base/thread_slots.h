#pragma once
// Thread-local storage slots, as TlsAlloc, TlsGetValue, TlsSetValue and TlsFree give them on
// Windows. A module that may be unloaded keeps its per-thread pointers here rather than in
// thread_local variables of its own: the slots live in this library, which stays loaded for the
// life of the process, so no thread keeps storage of a module that is gone.

#include "platform/base/win_types.h"

inline constexpr DWORD TLS_OUT_OF_INDEXES = 0xFFFFFFFFu;

// A new slot, 0 (null) in every thread; TLS_OUT_OF_INDEXES when all are taken.
DWORD TlsAlloc();
// False for an index that is not allocated.
BOOL TlsFree(DWORD index);
// The calling thread's value; null for an index that is not allocated.
void* TlsGetValue(DWORD index);
// False for an index that is not allocated.
BOOL TlsSetValue(DWORD index, void* value);
