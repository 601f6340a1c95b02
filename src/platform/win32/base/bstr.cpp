// BSTRs from oleaut32: a client of the component frees the texts it is handed with the system's
// SysFreeString, so they must come from the system's allocator.

#include "platform/base/bstr.h"

#include "platform/win32/base/kernel32.h"

BSTR SysAllocStringLen(const OLECHAR* text, unsigned int length) { return dab::win32::SysAllocStringLen(text, length); }

BSTR SysAllocString(const OLECHAR* text) {
  if (!text) return nullptr;
  unsigned int length = 0;
  while (text[length] != 0) ++length;
  return SysAllocStringLen(text, length);
}

void SysFreeString(BSTR text) { dab::win32::SysFreeString(text); }

unsigned int SysStringLen(BSTR text) { return dab::win32::SysStringLen(text); }
