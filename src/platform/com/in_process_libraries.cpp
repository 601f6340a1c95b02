#include "platform/com/in_process_libraries.h"

#include <dlfcn.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "platform/base/guid.h"
#include "platform/com/com_runtime.h"
#include "platform/com/last_error.h"

namespace dab::com {
namespace {

struct LoadedLibrary {
  void* handle = nullptr;
  DllGetClassObjectFn getClassObject = nullptr;
  DllCanUnloadNowFn canUnloadNow = nullptr;  // null: never unloaded
};

class LibraryTable {
 public:
  HRESULT GetClassObject(const std::filesystem::path& library, REFCLSID clsid, REFIID iid, void** object) {
    // The lock is held while the library answers, so that FreeUnusedLibraries cannot unload it
    // between the load and the call. It is recursive because a library may create objects of
    // other classes from inside its DllGetClassObject.
    std::lock_guard lock(mutex_);
    DllGetClassObjectFn getClassObject = nullptr;
    if (HRESULT hr = Load(library, clsid, &getClassObject); FAILED(hr)) return hr;
    return getClassObject(clsid, iid, object);
  }

  HRESULT GetExport(const std::filesystem::path& library, const char* name, void** function) {
    std::lock_guard lock(mutex_);
    DllGetClassObjectFn unused = nullptr;
    if (HRESULT hr = Load(library, GUID_NULL, &unused); FAILED(hr)) return hr;
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle) return Fail(CO_E_DLLNOTFOUND, "library " + library.string() + " is not loaded");
    *function = dlsym(handle, name);
    dlclose(handle);  // the reference taken by RTLD_NOLOAD
    if (!*function) return Fail(CO_E_ERRORINDLL, library.string() + " does not export " + name);
    return S_OK;
  }

  void FreeUnused() {
    std::lock_guard lock(mutex_);
    std::erase_if(libraries_, [](const LoadedLibrary& library) {
      if (!library.canUnloadNow || library.canUnloadNow() != S_OK) return false;
      dlclose(library.handle);
      return true;
    });
  }

 private:
  HRESULT Load(const std::filesystem::path& library, REFCLSID clsid, DllGetClassObjectFn* getClassObject) {
    const std::string what = "library " + library.string() + " of class " + FormatGuidUtf8(clsid);
    std::error_code error;
    if (library.has_parent_path() && !std::filesystem::exists(library, error))
      return Fail(CO_E_DLLNOTFOUND, what + " does not exist; register the class again");
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return Fail(CO_E_DLLNOTFOUND, "cannot load " + what + ": " + DlError());
    // Another registered path may name a library that is already loaded: dlopen then answers
    // the same handle with one more reference, which is given back.
    auto known = std::find_if(libraries_.begin(), libraries_.end(),
                              [&](const LoadedLibrary& entry) { return entry.handle == handle; });
    if (known != libraries_.end()) {
      dlclose(handle);
      *getClassObject = known->getClassObject;
      return S_OK;
    }
    LoadedLibrary entry;
    entry.handle = handle;
    entry.getClassObject = reinterpret_cast<DllGetClassObjectFn>(dlsym(handle, "DllGetClassObject"));
    entry.canUnloadNow = reinterpret_cast<DllCanUnloadNowFn>(dlsym(handle, "DllCanUnloadNow"));
    if (!entry.getClassObject) {
      dlclose(handle);
      return Fail(CO_E_ERRORINDLL, what + " does not export DllGetClassObject");
    }
    libraries_.push_back(entry);
    *getClassObject = entry.getClassObject;
    return S_OK;
  }

  static std::string DlError() {
    const char* text = dlerror();
    return text ? text : "unknown error";
  }

  std::recursive_mutex mutex_;
  std::vector<LoadedLibrary> libraries_;
};

// Never destroyed: libraries stay loaded until the process ends, and nothing is unloaded while
// static destructors of other modules run.
LibraryTable& Libraries() {
  static auto* table = new LibraryTable;
  return *table;
}

}  // namespace

HRESULT GetClassObjectFromLibrary(const std::filesystem::path& library, REFCLSID clsid, REFIID iid, void** object) {
  return Libraries().GetClassObject(library, clsid, iid, object);
}

HRESULT GetExportFromLibrary(const std::filesystem::path& library, const char* name, void** function) {
  return Libraries().GetExport(library, name, function);
}

void FreeUnusedLibraries() { Libraries().FreeUnused(); }

}  // namespace dab::com
