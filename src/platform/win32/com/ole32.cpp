// The one file of the COM layer that includes <windows.h>.

#include "platform/win32/com/ole32.h"

#include <windows.h>
#include <objbase.h>

namespace dab::win32 {
namespace {

const CLSID& Clsid(const void* id) { return *static_cast<const CLSID*>(id); }
const wchar_t* Wide(const std::u16string& text) { return reinterpret_cast<const wchar_t*>(text.c_str()); }

}  // namespace

std::int32_t CoInitialize() { return ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
void CoUninitialize() { ::CoUninitialize(); }

std::int32_t CoGetClassObject(const void* clsid, std::uint32_t context, const void* iid, void** object) {
  return ::CoGetClassObject(Clsid(clsid), context, nullptr, Clsid(iid), object);
}

std::int32_t CoCreateInstance(const void* clsid, void* outer, std::uint32_t context, const void* iid, void** object) {
  return ::CoCreateInstance(Clsid(clsid), static_cast<IUnknown*>(outer), context, Clsid(iid), object);
}

std::int32_t CLSIDFromProgID(const std::u16string& progId, void* clsid) {
  return ::CLSIDFromProgID(Wide(progId), static_cast<CLSID*>(clsid));
}

std::int32_t CoRegisterClassObject(const void* clsid, void* factory, std::uint32_t context, std::uint32_t flags,
                                   std::uint32_t* token) {
  DWORD cookie = 0;
  const HRESULT hr = ::CoRegisterClassObject(Clsid(clsid), static_cast<IUnknown*>(factory), context, flags, &cookie);
  if (token) *token = cookie;
  return hr;
}

std::int32_t CoRevokeClassObject(std::uint32_t token) { return ::CoRevokeClassObject(token); }

// At once: without the delay that CoFreeUnusedLibraries keeps for the free-threaded apartment.
void CoFreeUnusedLibraries() { ::CoFreeUnusedLibrariesEx(0, 0); }

void* LoadModule(const std::u16string& path, std::string* error) {
  HMODULE library = ::LoadLibraryExW(Wide(path), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (!library && error) *error = ErrorMessage(::GetLastError());
  return reinterpret_cast<void*>(library);
}

void ReleaseModule(void* library) { ::FreeLibrary(static_cast<HMODULE>(library)); }

void* ModuleEntry(void* library, const char* name) {
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(library), name));
}

std::u16string LibraryPathOf(const void* addressInside, bool shortForm) {
  HMODULE module = nullptr;
  if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(addressInside), &module))
    return {};
  wchar_t path[MAX_PATH * 4];
  DWORD length = ::GetModuleFileNameW(module, path, MAX_PATH * 4);
  if (length == 0 || length >= MAX_PATH * 4) return {};
  if (shortForm) {
    wchar_t shortPath[MAX_PATH * 4];
    const DWORD shortLength = ::GetShortPathNameW(path, shortPath, MAX_PATH * 4);
    if (shortLength > 0 && shortLength < MAX_PATH * 4)
      return std::u16string(reinterpret_cast<const char16_t*>(shortPath), shortLength);
  }
  return std::u16string(reinterpret_cast<const char16_t*>(path), length);
}

std::string ErrorMessage(std::uint32_t error) {
  char buffer[512];
  DWORD length = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
                                  MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), buffer, sizeof buffer, nullptr);
  if (length == 0)
    length = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, buffer,
                              sizeof buffer, nullptr);
  std::string text(buffer, length);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text.empty() ? "error " + std::to_string(error) : text;
}

}  // namespace dab::win32
