#pragma once
// ComObject: the reference-counted base of this system's COM classes (what the framework's
// command-target class gives on Windows). A class lists the interfaces it implements:
//
//   class CFoo final : public dab::ComObject<IFoo, IBar> { ... };
//
// QueryInterface answers IUnknown and exactly the listed interfaces; the last Release deletes
// the object. Every object holds the lock of the module it was built into while it lives, so
// that the module's DllCanUnloadNow can answer S_FALSE.

#include <atomic>
#include <type_traits>

#include "platform/base/unknown.h"

namespace dab {

// The lock count of the module (executable or shared library) that this header is compiled
// into. Modules are built with hidden visibility, so each has its own count.
inline std::atomic<long>& ModuleLockCount() {
  static std::atomic<long> count{0};
  return count;
}

class ModuleLock {
 public:
  ModuleLock() { ++ModuleLockCount(); }
  ModuleLock(const ModuleLock&) : ModuleLock() {}
  ModuleLock& operator=(const ModuleLock&) = default;
  ~ModuleLock() { --ModuleLockCount(); }
};

template <ComInterface First, ComInterface... Rest>
class ComObject : public First, public Rest... {
 public:
  ComObject() = default;
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  HRESULT DAB_COM_CALL QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (iid == IID_IUnknown) {
      *object = static_cast<IUnknown*>(static_cast<First*>(this));
    } else if (!(FindInterface<First>(iid, object) || (FindInterface<Rest>(iid, object) || ...))) {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }

  ULONG DAB_COM_CALL AddRef() override { return ++references_; }

  ULONG DAB_COM_CALL Release() override {
    ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  ULONG ReferenceCount() const { return references_; }

 protected:
  virtual ~ComObject() = default;

 private:
  template <class I>
  bool FindInterface(REFIID iid, void** object) {
    if (iid != I::kIid) return false;
    *object = static_cast<I*>(this);
    return true;
  }

  std::atomic<ULONG> references_{1};  // the creator's reference
  ModuleLock lock_;
};

}  // namespace dab
