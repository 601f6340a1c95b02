// The COM runtime of the system (ole32): apartments, class lookup through the registry, the
// creation of objects and the unloading of unused libraries. The project's interfaces have the
// COM vtable layout, so its objects are handed to ole32 and back as they are.

#include "platform/com/com_runtime.h"

#include "platform/base/guid.h"
#include "platform/base/text.h"
#include "platform/com/last_error.h"
#include "platform/win32/com/ole32.h"

namespace {

HRESULT Checked(HRESULT hr, const char* what, REFCLSID clsid) {
  if (SUCCEEDED(hr)) {
    dab::com::ClearLastError();
    return hr;
  }
  return dab::com::Fail(hr, std::string(what) + " " + dab::FormatGuidUtf8(clsid) + " failed: " +
                                dab::win32::ErrorMessage(static_cast<std::uint32_t>(hr)));
}

}  // namespace

HRESULT CoInitialize(void* /*reserved*/) { return dab::win32::CoInitialize(); }
void CoUninitialize() { dab::win32::CoUninitialize(); }

HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* /*reserved*/, REFIID iid, void** object) {
  return Checked(dab::win32::CoGetClassObject(&clsid, context, &iid, object), "getting the class object of", clsid);
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object) {
  return Checked(dab::win32::CoCreateInstance(&clsid, outer, context, &iid, object), "creating an object of class",
                 clsid);
}

HRESULT CLSIDFromProgID(std::u16string_view progId, CLSID* clsid) {
  if (!clsid) return E_POINTER;
  const HRESULT hr = dab::win32::CLSIDFromProgID(std::u16string(progId), clsid);
  if (SUCCEEDED(hr)) {
    dab::com::ClearLastError();
    return hr;
  }
  return dab::com::Fail(hr, "no class is registered for the ProgID " + dab::text::ToUtf8Lossy(progId));
}

HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* factory, DWORD context, DWORD flags, DWORD* token) {
  return dab::win32::CoRegisterClassObject(&clsid, factory, context, flags, token);
}

HRESULT CoRevokeClassObject(DWORD token) { return dab::win32::CoRevokeClassObject(token); }

void CoFreeUnusedLibraries() { dab::win32::CoFreeUnusedLibraries(); }
