// A minimal in-process server: one class, one factory, the two entry points that class lookup
// uses.

#include <atomic>

#include "platform/base/com_object.h"
#include "platform/base/com_ptr.h"
#include "platform/com/com_runtime.h"
#include "test_widget.h"

// C linkage keeps the names unmangled and default visibility keeps them exported, so that they can
// be looked up by name.
#define EXPORTED extern "C" __attribute__((visibility("default")))

namespace {

class CTestWidget final : public dab::ComObject<ITestWidget> {
 public:
  LONG Add(LONG a, LONG b) override { return a + b; }

  HRESULT IsClassRunning(REFCLSID clsid) override {
    dab::ComPtr<IMoniker> name;
    dab::ComPtr<IRunningObjectTable> table;
    // E_FAIL keeps a failed setup apart from S_FALSE, which means that nothing is registered under
    // the name.
    if (FAILED(CreateClassMoniker(clsid, name.Put())) || FAILED(GetRunningObjectTable(0, table.Put()))) return E_FAIL;
    return table->IsRunning(name.Get());
  }
};

// Static for the life of the loaded module; its references only tell whether someone holds it.
class CTestWidgetFactory final : public IClassFactory {
 public:
  HRESULT QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (iid != IID_IUnknown && iid != IClassFactory::kIid) return E_NOINTERFACE;
    *object = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ++references_; }
  // Deletes nothing at any count, because the factory is a static object.
  ULONG Release() override { return --references_; }

  HRESULT CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    auto widget = dab::ComPtr<ITestWidget>::Adopt(new CTestWidget);
    return widget->QueryInterface(iid, object);
  }
  // Locks and living widgets share one count, so a TRUE without its FALSE keeps DllCanUnloadNow at
  // S_FALSE.
  HRESULT LockServer(BOOL lock) override {
    if (lock) {
      ++dab::ModuleLockCount();
    } else {
      --dab::ModuleLockCount();
    }
    return S_OK;
  }

  bool HeldBySomeone() const { return references_ > 1; }

 private:
  // Starts at 1 for the static object itself; one client makes it 2, which HeldBySomeone reports
  // as held.
  std::atomic<ULONG> references_{1};
};

CTestWidgetFactory g_factory;

}  // namespace

EXPORTED HRESULT DllGetClassObject(REFCLSID clsid, REFIID iid, void** object) {
  if (!object) return E_POINTER;
  *object = nullptr;
  if (clsid != CLSID_TestWidget) return CLASS_E_CLASSNOTAVAILABLE;
  // QueryInterface adds the caller's reference and refuses interfaces other than IUnknown and
  // IClassFactory.
  return g_factory.QueryInterface(iid, object);
}

EXPORTED HRESULT DllCanUnloadNow() {
  // Both parts are needed: the lock count covers widgets through ComObject, but the factory is not
  // a ComObject and shows only in its own references.
  return dab::ModuleLockCount() == 0 && !g_factory.HeldBySomeone() ? S_OK : S_FALSE;
}
