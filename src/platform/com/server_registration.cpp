// Self-registration of in-process server libraries, as regsvr32 runs it.

#include <dlfcn.h>

#include <string>

#include "platform/com/com_runtime.h"
#include "platform/com/last_error.h"

namespace {

// Loads the library for this one call and passes on the entry's own result, so a failure inside
// the entry records no text here.
HRESULT CallRegistrationEntry(const char* library, const char* entryName) {
  void* handle = dlopen(library, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    // Read once into a variable, because dlerror clears its message when read.
    const char* why = dlerror();
    return dab::com::Fail(CO_E_DLLNOTFOUND, std::string("cannot load ") + library + ": " + (why ? why : "unknown error"));
  }
  auto entry = reinterpret_cast<DllRegisterServerFn>(dlsym(handle, entryName));
  HRESULT hr = entry ? entry() : dab::com::Fail(CO_E_ERRORINDLL, std::string(library) + " does not export " + entryName);
  // Must follow the call, since entry points into the library's code.
  dlclose(handle);
  return hr;
}

}  // namespace

HRESULT RegisterServerLibrary(const char* library) { return CallRegistrationEntry(library, "DllRegisterServer"); }

HRESULT UnregisterServerLibrary(const char* library) { return CallRegistrationEntry(library, "DllUnregisterServer"); }
