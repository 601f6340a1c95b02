#pragma once
// The library's one class factory: it makes a new engine object for every CreateInstance.
// It is a static object of the loaded library; its own reference is the module's, so it does not
// take the library lock (only engines, event sinks and LockServer do).

#include <atomic>

#include "platform/base/unknown.h"

namespace dab::host {

class CEngineClassFactory final : public IClassFactory {
 public:
  HRESULT DAB_COM_CALL QueryInterface(REFIID iid, void** object) override;
  ULONG DAB_COM_CALL AddRef() override;
  ULONG DAB_COM_CALL Release() override;
  HRESULT DAB_COM_CALL CreateInstance(IUnknown* outer, REFIID iid, void** object) override;
  HRESULT DAB_COM_CALL LockServer(BOOL lock) override;

  // References held by others than the module itself.
  ULONG OutsideReferences() const { return references_ - 1; }

 private:
  std::atomic<ULONG> references_{1};  // the module's own reference
};

// The factory of this loaded library.
CEngineClassFactory& EngineClassFactory();

}  // namespace dab::host
