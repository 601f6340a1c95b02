#pragma once
// IUnknown and IClassFactory. Interfaces are structs of pure virtual functions without a virtual
// destructor, declared in their documented method order, so that the vtable layout is the COM
// one: slot 0 QueryInterface, 1 AddRef, 2 Release, then the interface's own methods.

#include <concepts>

#include "platform/base/com_call.h"
#include "platform/base/guid.h"
#include "platform/base/hresult.h"

inline constexpr IID IID_IUnknown = dab::MakeGuid("{00000000-0000-0000-C000-000000000046}");
inline constexpr IID IID_IClassFactory = dab::MakeGuid("{00000001-0000-0000-C000-000000000046}");

struct IUnknown {
  static constexpr IID kIid = IID_IUnknown;

  virtual HRESULT DAB_COM_CALL QueryInterface(REFIID iid, void** object) = 0;
  virtual ULONG DAB_COM_CALL AddRef() = 0;
  virtual ULONG DAB_COM_CALL Release() = 0;

 protected:
  ~IUnknown() = default;  // objects delete themselves on their last Release
};

struct IClassFactory : IUnknown {
  static constexpr IID kIid = IID_IClassFactory;

  virtual HRESULT DAB_COM_CALL CreateInstance(IUnknown* outer, REFIID iid, void** object) = 0;
  virtual HRESULT DAB_COM_CALL LockServer(BOOL lock) = 0;

 protected:
  ~IClassFactory() = default;
};

// Class contexts of creation.
inline constexpr DWORD CLSCTX_INPROC_SERVER = 1;
inline constexpr DWORD CLSCTX_INPROC_HANDLER = 2;
inline constexpr DWORD CLSCTX_LOCAL_SERVER = 4;
inline constexpr DWORD CLSCTX_ALL_LOCAL = 7;  // in-process server, handler or local server

// Every interface type names its IID as a static member `kIid`, so that ComPtr and QueryAs can
// find it: struct IFoo : IUnknown { static constexpr IID kIid = ...; ... }.
template <class T>
concept ComInterface = requires { { T::kIid } -> std::convertible_to<const IID&>; };

