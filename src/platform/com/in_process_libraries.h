#pragma once
// The table of in-process server libraries loaded for class lookups. A library is loaded once
// (RTLD_NOW | RTLD_LOCAL) and stays loaded until FreeUnusedLibraries finds that its
// DllCanUnloadNow answers S_OK; a library without that export stays for the life of the process.

#include <filesystem>

#include "platform/base/unknown.h"

#pragma GCC visibility push(hidden)

namespace dab::com {

// Loads `library` when it is not loaded yet and asks its DllGetClassObject for `clsid`.
// CO_E_DLLNOTFOUND when the library is missing or cannot be loaded, CO_E_ERRORINDLL when it does
// not export DllGetClassObject; otherwise the library's own answer.
HRESULT GetClassObjectFromLibrary(const std::filesystem::path& library, REFCLSID clsid, REFIID iid, void** object);

// A further export of an in-process server library, loading it when needed (it then stays
// loaded like any other). CO_E_DLLNOTFOUND or CO_E_ERRORINDLL as above when it is missing.
HRESULT GetExportFromLibrary(const std::filesystem::path& library, const char* name, void** function);

void FreeUnusedLibraries();

}  // namespace dab::com

#pragma GCC visibility pop
