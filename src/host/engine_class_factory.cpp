/*
 * Hands out engine objects through a COM class factory that lives as long as the library. Its
 * count starts at 1 for the module and Release stops there, so it needs no deletion.
 * CreateInstance makes an engine for each call, and LockServer changes the module's lock count
 * instead of the factory's own.
 */
#include "host/engine_class_factory.h"

#include "engine/session/simple_backup_process.h"
#include "interfaces/simple_backup_process.h"
#include "platform/base/com_object.h"
#include "platform/base/com_ptr.h"

namespace dab::host {

HRESULT CEngineClassFactory::QueryInterface(REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (iid != IID_IUnknown && iid != IID_IClassFactory) return E_NOINTERFACE;
  *object = static_cast<IClassFactory*>(this);
  AddRef();
  return S_OK;
}

ULONG CEngineClassFactory::AddRef() { return ++references_; }

// The module's reference is never given up, so the count never reaches 0 while loaded.
ULONG CEngineClassFactory::Release() { return references_ > 1 ? --references_ : references_.load(); }

HRESULT CEngineClassFactory::CreateInstance(IUnknown* outer, REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  // The ComPtr drops its reference on return, so the caller's engine lives by the reference that
  // QueryInterface adds.
  auto engine = ComPtr<ISimpleBackupProcess>::Adopt(engine::CreateEngine());
  if (!engine) return E_OUTOFMEMORY;
  return engine->QueryInterface(iid, object);
}

HRESULT CEngineClassFactory::LockServer(BOOL lock) {
  if (lock) {
    ++ModuleLockCount();
  } else {
    --ModuleLockCount();
  }
  return S_OK;
}

CEngineClassFactory& EngineClassFactory() {
  static CEngineClassFactory factory;
  return factory;
}

}  // namespace dab::host
