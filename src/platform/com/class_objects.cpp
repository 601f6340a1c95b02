// Object creation: class factories registered by code, then in-process servers named in the
// registry; ProgID lookup.

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/guid.h"
#include "platform/base/text.h"
#include "platform/com/com_runtime.h"
#include "platform/com/in_process_libraries.h"
#include "platform/com/last_error.h"
#include "platform/registry/registry.h"

namespace dab::com {
namespace {

// The contexts that may lead to loading a library, mask 3. CLSCTX_LOCAL_SERVER (4) shares no bit
// with it; CLSCTX_ALL_LOCAL (7) does.
constexpr DWORD kInProcessContexts = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER;

// One registration by code. Its ComPtr holds a reference, so the factory lives at least until the
// registration is revoked.
struct RegisteredFactory {
  DWORD token = 0;
  CLSID clsid;
  DWORD context = 0;
  ComPtr<IUnknown> factory;
};

// The process-wide list of registered factories, in order of registration. The mutex guards both
// the list and the token counter.
class FactoryTable {
 public:
  // Duplicates are accepted: a second registration of the same class gets its own token and hides
  // the first until it is revoked.
  DWORD Add(REFCLSID clsid, IUnknown* factory, DWORD context) {
    std::lock_guard lock(mutex_);
    factories_.push_back({nextToken_, clsid, context, ComPtr<IUnknown>(factory)});
    return nextToken_++;
  }

  bool Remove(DWORD token) {
    ComPtr<IUnknown> released;  // released after the lock is given up
    // A last Release may run factory code that comes back to this table, and the mutex is not
    // recursive. Being declared after `released`, the guard is destroyed before it.
    std::lock_guard lock(mutex_);
    auto found = std::find_if(factories_.begin(), factories_.end(),
                              [&](const RegisteredFactory& entry) { return entry.token == token; });
    if (found == factories_.end()) return false;
    released = std::move(found->factory);
    factories_.erase(found);
    return true;
  }

  // The newest factory registered for the class in one of the asked contexts.
  ComPtr<IUnknown> Find(REFCLSID clsid, DWORD context) {
    std::lock_guard lock(mutex_);
    // Searching backwards meets the newest entry first. One shared context bit is enough: an entry
    // registered with 1 answers a request for 7.
    auto found = std::find_if(factories_.rbegin(), factories_.rend(), [&](const RegisteredFactory& entry) {
      return entry.clsid == clsid && (entry.context & context) != 0;
    });
    // The returned ComPtr takes its own reference under the lock, so a revocation in another
    // thread cannot destroy the factory while the caller uses it.
    return found == factories_.rend() ? ComPtr<IUnknown>() : found->factory;
  }

 private:
  std::mutex mutex_;
  std::vector<RegisteredFactory> factories_;
  // Starts at 1 because CoRegisterClassObject hands back 0 when it registers nothing.
  DWORD nextToken_ = 1;
};

// Never destroyed: releasing factories of unloaded modules at exit would call into nothing.
FactoryTable& Factories() {
  static auto* table = new FactoryTable;
  return *table;
}

// The default value of HKEY_CLASSES_ROOT\<keyPath>. Nothing when the key or value is absent;
// REGDB_E_READREGDB in `failure` when the registry itself could not be read.
std::optional<std::u16string> ClassesRootDefault(std::u16string_view keyPath, HRESULT* failure) {
  *failure = S_OK;
  reg::UniqueKey key;
  LONG status = reg::RegOpenKeyEx(reg::HKEY_CLASSES_ROOT, keyPath, key.Put());
  std::u16string value;
  // A failed open skips the read and keeps its status, so a missing key and a missing value meet
  // in the same test below.
  if (status == ERROR_SUCCESS) status = reg::GetStringValue(key.Get(), u"", &value);
  if (status == ERROR_SUCCESS) return value;
  if (status != ERROR_FILE_NOT_FOUND)
    *failure = Fail(REGDB_E_READREGDB, "cannot read HKEY_CLASSES_ROOT\\" + text::ToUtf8Lossy(keyPath) + ": " +
                                           reg::LastRegistryError());
  return std::nullopt;
}

// Turns a class id into the library path from the registry, keeping apart an unreadable registry,
// an unregistered class and a path that cannot be used here.
HRESULT InProcessServerPath(REFCLSID clsid, std::filesystem::path* library) {
  const std::u16string key = u"CLSID\\" + FormatGuid(clsid) + u"\\InProcServer32";
  HRESULT failure = S_OK;
  std::optional<std::u16string> path = ClassesRootDefault(key, &failure);
  if (FAILED(failure)) return failure;
  // An empty default value names no library, so it is treated like a missing one.
  if (!path || path->empty())
    return Fail(REGDB_E_CLASSNOTREG, "class " + FormatGuidUtf8(clsid) +
                                         " is not registered (no library path in HKEY_CLASSES_ROOT\\" +
                                         text::ToUtf8Lossy(key) + ")");
  // The registration holds the host path of the library as the library wrote it about itself.
  // A Windows path ("C:\...") cannot be loaded here.
  if (path->size() >= 2 && (*path)[1] == u':')
    return Fail(CO_E_DLLNOTFOUND, "class " + FormatGuidUtf8(clsid) + " is registered with the Windows path " +
                                      text::ToUtf8Lossy(*path) + "; register it again with the library's host path");
  // The strict conversion is needed here: a replacement character would silently name a different
  // file.
  std::optional<std::string> utf8 = text::ToUtf8(*path);
  if (!utf8) return Fail(CO_E_DLLNOTFOUND, "the library path of class " + FormatGuidUtf8(clsid) + " is not valid text");
  *library = *utf8;
  return S_OK;
}

}  // namespace
}  // namespace dab::com

using namespace dab::com;

HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* factory, DWORD context, DWORD /*flags*/, DWORD* token) {
  if (!token) return E_POINTER;
  *token = 0;
  // A context of 0 would share no bit with a request, so Find could never return the entry.
  if (!factory || context == 0) return E_INVALIDARG;
  *token = Factories().Add(clsid, factory, context);
  return S_OK;
}

HRESULT CoRevokeClassObject(DWORD token) { return Factories().Remove(token) ? S_OK : CO_E_OBJNOTREG; }

// Tries the factories registered by code first, then the library named in the registry.
HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* /*reserved*/, REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  ClearLastError();
  // A registered factory settles the request: if it refuses the interface, its error is returned
  // and the registry is not tried.
  if (dab::ComPtr<IUnknown> factory = Factories().Find(clsid, context)) return factory->QueryInterface(iid, object);
  // Local servers are other processes; there are none here but those registered by code.
  if ((context & kInProcessContexts) == 0)
    return Fail(REGDB_E_CLASSNOTREG, "no server of class " + dab::FormatGuidUtf8(clsid) + " is running");
  std::filesystem::path library;
  if (HRESULT hr = InProcessServerPath(clsid, &library); FAILED(hr)) return hr;
  HRESULT hr = GetClassObjectFromLibrary(library, clsid, iid, object);
  // Text already recorded while loading or asking the library is more precise, so the general
  // message is used only when there is none.
  if (FAILED(hr) && LastErrorText().empty())
    Fail(hr, "library " + library.string() + " refused class " + dab::FormatGuidUtf8(clsid));
  return hr;
}

// Uses the registry path alone; a factory registered by code has no library in which to look up an
// export.
HRESULT CoGetServerExport(REFCLSID clsid, const char* name, void** function) {
  if (!function || !name) return E_POINTER;
  *function = nullptr;
  ClearLastError();
  std::filesystem::path library;
  if (HRESULT hr = InProcessServerPath(clsid, &library); FAILED(hr)) return hr;
  return GetExportFromLibrary(library, name, function);
}

// Creates through a temporary IClassFactory, released on return. CoGetClassObject clears the
// previous error text, so this does not.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  dab::ComPtr<IClassFactory> factory;
  if (HRESULT hr = CoGetClassObject(clsid, context, nullptr, IClassFactory::kIid, factory.PutVoid()); FAILED(hr))
    return hr;
  // `outer` goes through unchanged; accepting or refusing aggregation is the factory's decision.
  HRESULT hr = factory->CreateInstance(outer, iid, object);
  if (FAILED(hr)) Fail(hr, "the class factory of " + dab::FormatGuidUtf8(clsid) + " could not create an object");
  return hr;
}

HRESULT CLSIDFromProgID(std::u16string_view progId, CLSID* clsid) {
  if (!clsid) return E_POINTER;
  *clsid = GUID_NULL;
  ClearLastError();
  const std::string name = dab::text::ToUtf8Lossy(progId);
  // The ProgID becomes one key name in a path. With a backslash, "A\B" would read the nested key
  // A\B\CLSID, and an empty one would leave no name before \CLSID.
  if (progId.empty() || progId.find(u'\\') != std::u16string_view::npos)
    return Fail(CO_E_CLASSSTRING, "\"" + name + "\" is not a ProgID");
  HRESULT failure = S_OK;
  std::optional<std::u16string> text = ClassesRootDefault(std::u16string(progId) + u"\\CLSID", &failure);
  if (FAILED(failure)) return failure;
  if (!text) return Fail(CO_E_CLASSSTRING, "ProgID " + name + " is not registered");
  // Parsed into a temporary, so `clsid` stays GUID_NULL when the text is malformed.
  std::optional<GUID> parsed = dab::ParseGuid(*text);
  if (!parsed)
    return Fail(CO_E_CLASSSTRING, "ProgID " + name + " names a malformed class id: " + dab::text::ToUtf8Lossy(*text));
  *clsid = *parsed;
  return S_OK;
}

void CoFreeUnusedLibraries() { FreeUnusedLibraries(); }
