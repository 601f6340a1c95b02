#pragma once
// The kernel32 and oleaut32 calls of the platform's base, under neutral names and types (the
// files that use them see neither <windows.h> nor this project's own Win32 names).

#include <cstddef>
#include <cstdint>
#include <string>

namespace dab::win32 {

// oleaut32's BSTRs, which a client frees with its own SysFreeString.
char16_t* SysAllocStringLen(const char16_t* text, unsigned int length);
void SysFreeString(char16_t* text);
unsigned int SysStringLen(char16_t* text);

// Upper-cases each code unit on its own, with the system's invariant mapping (the one file
// names are compared by).
void UpcaseEachUnit(char16_t* units, std::size_t count);

// Thread-local storage slots.
std::uint32_t TlsAlloc();
bool TlsFree(std::uint32_t index);
void* TlsGetValue(std::uint32_t index);
bool TlsSetValue(std::uint32_t index, void* value);

std::uint32_t CurrentProcessId();
std::uint32_t CurrentThreadId();
// Ends this process at once, as a kill does: no handler, no destructor runs.
[[noreturn]] void TerminateThisProcess(std::uint32_t exitCode);

}  // namespace dab::win32
