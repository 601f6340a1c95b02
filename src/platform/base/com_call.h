#pragma once
// The calling convention of COM: every method of a COM interface, and every entry point of an
// in-process server, is __stdcall on 32-bit Windows (the callee takes its arguments off the
// stack), as the system's own components and any client compiled apart expect. On x64 and on
// Linux there is one convention, and this is empty. The compiler refuses an override whose
// convention differs from its interface's, so none can be left out.
#if defined(_WIN32) && defined(__i386__)
#define DAB_COM_CALL __attribute__((stdcall))
#else
#define DAB_COM_CALL
#endif
