#pragma once
// Writing and removing a COM class's registration below HKEY_CLASSES_ROOT:
//   ProgID (default ProgID, only if empty), CLSID\{id} (default ProgID, only if empty),
//   ProgID\CLSID (default {id}), CLSID\{id}\ProgID (default ProgID),
//   CLSID\{id}\InProcServer32 (default the library's path; ThreadingModel "Apartment").
// Neither ever fails: keys that cannot be opened or deleted are passed over.

#include <string>
#include <string_view>

namespace dab::host {

struct ClassRegistration {
  std::u16string clsid;   // braced form
  std::u16string progId;
  std::u16string libraryPath;
};

void RegisterClass(const ClassRegistration& registration);
void UnregisterClass(const ClassRegistration& registration);

// The host path of the shared library that holds `addressInside`, in PC form.
std::u16string LibraryPathOf(const void* addressInside);

}  // namespace dab::host
