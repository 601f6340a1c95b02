// The one file of the platform's base that includes <windows.h>.

#include "platform/win32/base/kernel32.h"

#include <windows.h>
#include <oleauto.h>

namespace dab::win32 {

char16_t* SysAllocStringLen(const char16_t* text, unsigned int length) {
  return reinterpret_cast<char16_t*>(::SysAllocStringLen(reinterpret_cast<const OLECHAR*>(text), length));
}

void SysFreeString(char16_t* text) { ::SysFreeString(reinterpret_cast<BSTR>(text)); }

unsigned int SysStringLen(char16_t* text) { return ::SysStringLen(reinterpret_cast<BSTR>(text)); }

void UpcaseEachUnit(char16_t* units, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    wchar_t unit = static_cast<wchar_t>(units[i]);
    wchar_t upper = unit;
    if (::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, &unit, 1, &upper, 1, nullptr, nullptr, 0) == 1)
      units[i] = static_cast<char16_t>(upper);
  }
}

std::uint32_t TlsAlloc() { return ::TlsAlloc(); }
bool TlsFree(std::uint32_t index) { return ::TlsFree(index) != 0; }
void* TlsGetValue(std::uint32_t index) { return ::TlsGetValue(index); }
bool TlsSetValue(std::uint32_t index, void* value) { return ::TlsSetValue(index, value) != 0; }

std::uint32_t CurrentProcessId() { return ::GetCurrentProcessId(); }
std::uint32_t CurrentThreadId() { return ::GetCurrentThreadId(); }

void TerminateThisProcess(std::uint32_t exitCode) {
  ::TerminateProcess(::GetCurrentProcess(), exitCode);
  for (;;) ::Sleep(INFINITE);
}

}  // namespace dab::win32
