#pragma once
// Writing and removing an in-process class's registration below HKEY_CLASSES_ROOT, for the
// DllRegisterServer and DllUnregisterServer of server libraries:
//   ProgID (default ProgID, only if empty), CLSID\{id} (default ProgID, only if empty),
//   ProgID\CLSID (default {id}), CLSID\{id}\ProgID (default ProgID),
//   CLSID\{id}\InProcServer32 (default the library's path; ThreadingModel "Apartment").
// A class without a ProgID gets only the CLSID keys. Neither ever fails: keys that cannot be
// opened or deleted are passed over.

#include <string>
#include <string_view>

namespace dab::com {

struct ClassRegistration {
  std::u16string clsid;   // braced form
  std::u16string progId;
  std::u16string libraryPath;
};

void RegisterInProcessClass(const ClassRegistration& registration);
void UnregisterInProcessClass(const ClassRegistration& registration);

// The host path of the shared library that holds `addressInside` (the form InProcServer32 keeps).
std::u16string LibraryPathOf(const void* addressInside);

}  // namespace dab::com
