// In-process server libraries by path: what regsvr32 does, the further exports of a registered
// library, and the path a library registers for itself.

#include "platform/base/guid.h"
#include "platform/base/text.h"
#include "platform/com/class_registration.h"
#include "platform/com/com_runtime.h"
#include "platform/com/last_error.h"
#include "platform/registry/registry.h"
#include "platform/win32/com/ole32.h"

namespace {

// A library loaded for one call and freed after it.
class LoadedLibrary {
 public:
  explicit LoadedLibrary(const std::u16string& path, std::string* error) : handle_(dab::win32::LoadModule(path, error)) {}
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;
  ~LoadedLibrary() {
    if (handle_) dab::win32::ReleaseModule(handle_);
  }
  void* Get() const { return handle_; }

 private:
  void* handle_;
};

HRESULT CallServerEntry(const char* library, const char* entry) {
  const std::u16string path = dab::text::FromUtf8(library);
  std::string error;
  LoadedLibrary loaded(path, &error);
  if (!loaded.Get()) return dab::com::Fail(CO_E_DLLNOTFOUND, "cannot load " + std::string(library) + ": " + error);
  auto* function = reinterpret_cast<DllRegisterServerFn>(dab::win32::ModuleEntry(loaded.Get(), entry));
  if (!function) return dab::com::Fail(CO_E_ERRORINDLL, std::string(library) + " does not export " + entry);
  dab::com::ClearLastError();
  return function();
}

}  // namespace

HRESULT RegisterServerLibrary(const char* library) { return CallServerEntry(library, "DllRegisterServer"); }
HRESULT UnregisterServerLibrary(const char* library) { return CallServerEntry(library, "DllUnregisterServer"); }

// The library stays loaded for the life of the process: the caller keeps the function.
HRESULT CoGetServerExport(REFCLSID clsid, const char* name, void** function) {
  if (!function || !name) return E_POINTER;
  *function = nullptr;
  using namespace dab::reg;
  UniqueKey server;
  const std::u16string keyPath = u"CLSID\\" + dab::FormatGuid(clsid) + u"\\InProcServer32";
  std::u16string path;
  if (RegOpenKeyEx(HKEY_CLASSES_ROOT, keyPath, server.Put()) != ERROR_SUCCESS ||
      GetStringValue(server.Get(), u"", &path) != ERROR_SUCCESS || path.empty())
    return dab::com::Fail(REGDB_E_CLASSNOTREG, "class " + dab::FormatGuidUtf8(clsid) + " is not registered");
  std::string error;
  void* library = dab::win32::LoadModule(path, &error);
  if (!library)
    return dab::com::Fail(CO_E_DLLNOTFOUND, "cannot load " + dab::text::ToUtf8Lossy(path) + ": " + error);
  *function = dab::win32::ModuleEntry(library, name);
  if (!*function)
    return dab::com::Fail(CO_E_ERRORINDLL, dab::text::ToUtf8Lossy(path) + " does not export " + name);
  dab::com::ClearLastError();
  return S_OK;
}

namespace dab::com {

// As the InProcServer32 value keeps it: the short (8.3) form where the file system has one.
std::u16string LibraryPathOf(const void* addressInside) { return win32::LibraryPathOf(addressInside, true); }

}  // namespace dab::com
