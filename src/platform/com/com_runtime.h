#pragma once
// The COM runtime stand-in: apartments, the class registry and object creation, ProgIDs, and a
// running-object table with class monikers.
//
// Classes are found in this order: class factories registered by code in this process
// (CoRegisterClassObject), then the registry's HKEY_CLASSES_ROOT\CLSID\{...}\InProcServer32
// default value, the host path of a shared library that is loaded with dlopen and asked through
// its exported DllGetClassObject. A loaded library stays loaded until CoFreeUnusedLibraries
// finds that its DllCanUnloadNow answers S_OK.

#include <string>
#include <string_view>

#include "platform/base/com_ptr.h"
#include "platform/base/unknown.h"

// Per-thread apartment: S_OK the first time on a thread, S_FALSE when already initialised. Each
// successful call is paired with CoUninitialize.
HRESULT CoInitialize(void* reserved);
void CoUninitialize();

// Creation. `context` is a CLSCTX_* mask. Local servers (other processes) do not exist here:
// a request for CLSCTX_LOCAL_SERVER alone answers REGDB_E_CLASSNOTREG unless a factory was
// registered by code for that class.
HRESULT CoGetClassObject(REFCLSID clsid, DWORD context, void* reserved, REFIID iid, void** object);
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object);
// ProgID → CLSID through HKEY_CLASSES_ROOT\ProgID\CLSID.
HRESULT CLSIDFromProgID(std::u16string_view progId, CLSID* clsid);

// Class factories registered by code, for this process. The token undoes the registration.
HRESULT CoRegisterClassObject(REFCLSID clsid, IUnknown* factory, DWORD context, DWORD flags, DWORD* token);
HRESULT CoRevokeClassObject(DWORD token);  // CO_E_OBJNOTREG for an unknown token
inline constexpr DWORD REGCLS_MULTIPLEUSE = 1;
inline constexpr HRESULT CO_E_OBJNOTREG = MakeHResult(0x800401FBu);

void CoFreeUnusedLibraries();

// A further entry point (C linkage) of the in-process server library registered for `clsid`,
// beside its class factory: for services a library offers outside its COM classes.
HRESULT CoGetServerExport(REFCLSID clsid, const char* name, void** function);

namespace dab::com {
// Why the last failed CoGetClassObject, CoCreateInstance or CLSIDFromProgID of this thread failed,
// in words, for messages ("cannot load /x/libfoo.so for class {...}: <reason>"). Empty after a
// success.
std::string LastErrorText();
}  // namespace dab::com

// The entry points that an in-process server library exports (with C linkage and default
// visibility).
using DllGetClassObjectFn = HRESULT (DAB_COM_CALL*)(REFCLSID clsid, REFIID iid, void** object);
using DllCanUnloadNowFn = HRESULT (DAB_COM_CALL*)();
using DllRegisterServerFn = HRESULT (DAB_COM_CALL*)();

// --- Running-object table and monikers (only what binding a trace server needs). ---

inline constexpr IID IID_IMoniker = dab::MakeGuid("{0000000F-0000-0000-C000-000000000046}");
inline constexpr IID IID_IRunningObjectTable = dab::MakeGuid("{00000010-0000-0000-C000-000000000046}");

// A class moniker names a class id; two monikers are equal when their class ids are.
struct IMoniker : IUnknown {
  static constexpr IID kIid = IID_IMoniker;
  virtual HRESULT DAB_COM_CALL GetClassId(CLSID* clsid) = 0;
  virtual HRESULT DAB_COM_CALL IsEqual(IMoniker* other) = 0;  // S_OK or S_FALSE

 protected:
  ~IMoniker() = default;
};

// Register answers this (a success) when an object is already registered under an equal name;
// the new registration is made all the same and GetObject finds the newest one.
inline constexpr HRESULT MK_S_MONIKERALREADYREGISTERED = MakeHResult(0x000401E7u);
inline constexpr DWORD ROTFLAGS_REGISTRATIONKEEPSALIVE = 1;

struct IRunningObjectTable : IUnknown {
  static constexpr IID kIid = IID_IRunningObjectTable;
  virtual HRESULT DAB_COM_CALL Register(DWORD flags, IUnknown* object, IMoniker* name, DWORD* cookie) = 0;
  virtual HRESULT DAB_COM_CALL Revoke(DWORD cookie) = 0;  // E_INVALIDARG for an unknown cookie
  virtual HRESULT DAB_COM_CALL IsRunning(IMoniker* name) = 0;  // S_OK or S_FALSE
  // MK_E_UNAVAILABLE when nothing is registered under the name.
  virtual HRESULT DAB_COM_CALL GetObject(IMoniker* name, IUnknown** object) = 0;

 protected:
  ~IRunningObjectTable() = default;
};

HRESULT CreateClassMoniker(REFCLSID clsid, IMoniker** moniker);
HRESULT GetRunningObjectTable(DWORD reserved, IRunningObjectTable** table);

// What regsvr32 does: loads the in-process server library at `library` (a host path), calls its
// DllRegisterServer or DllUnregisterServer and unloads it again. CO_E_DLLNOTFOUND when it cannot
// be loaded, CO_E_ERRORINDLL when it lacks the entry point; otherwise the entry point's answer.
// dab::com::LastErrorText() says why a call failed.
HRESULT RegisterServerLibrary(const char* library);
HRESULT UnregisterServerLibrary(const char* library);
