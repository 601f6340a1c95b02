// The running-object table of the process and class monikers. Only class monikers exist, so
// names are compared by their class ids.

#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/com/com_runtime.h"

// This library is built with default visibility; the lock count that ComObject keeps belongs to
// this library alone and is not to be shared with other libraries through the dynamic linker.
#pragma GCC visibility push(hidden)
#include "platform/base/com_object.h"
#pragma GCC visibility pop

namespace dab::com {
namespace {

class ClassMoniker final : public ComObject<IMoniker> {
 public:
  explicit ClassMoniker(REFCLSID clsid) : clsid_(clsid) {}

  HRESULT DAB_COM_CALL GetClassId(CLSID* clsid) override {
    if (!clsid) return E_POINTER;
    *clsid = clsid_;
    return S_OK;
  }

  HRESULT DAB_COM_CALL IsEqual(IMoniker* other) override {
    CLSID otherId;
    return other && SUCCEEDED(other->GetClassId(&otherId)) && otherId == clsid_ ? S_OK : S_FALSE;
  }

 private:
  CLSID clsid_;
};

class RunningObjectTable final : public IRunningObjectTable {
 public:
  // The table lives as long as the process: references are counted for form only.
  HRESULT DAB_COM_CALL QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (iid != IID_IUnknown && iid != IRunningObjectTable::kIid) return E_NOINTERFACE;
    *object = static_cast<IRunningObjectTable*>(this);
    return S_OK;
  }
  ULONG DAB_COM_CALL AddRef() override { return 2; }
  ULONG DAB_COM_CALL Release() override { return 1; }

  HRESULT DAB_COM_CALL Register(DWORD /*flags*/, IUnknown* object, IMoniker* name, DWORD* cookie) override {
    if (!cookie) return E_POINTER;
    *cookie = 0;
    CLSID clsid;
    if (!object || !NameOf(name, &clsid)) return E_INVALIDARG;
    std::lock_guard lock(mutex_);
    const bool already = Find(clsid) != entries_.rend();
    entries_.push_back({nextCookie_, clsid, ComPtr<IUnknown>(object)});
    *cookie = nextCookie_++;
    return already ? MK_S_MONIKERALREADYREGISTERED : S_OK;
  }

  HRESULT DAB_COM_CALL Revoke(DWORD cookie) override {
    ComPtr<IUnknown> released;  // released after the lock is given up: it may revoke others
    std::lock_guard lock(mutex_);
    auto found = std::find_if(entries_.begin(), entries_.end(),
                              [&](const Entry& entry) { return entry.cookie == cookie; });
    if (found == entries_.end()) return E_INVALIDARG;
    released = std::move(found->object);
    entries_.erase(found);
    return S_OK;
  }

  HRESULT DAB_COM_CALL IsRunning(IMoniker* name) override {
    CLSID clsid;
    if (!NameOf(name, &clsid)) return E_INVALIDARG;
    std::lock_guard lock(mutex_);
    return Find(clsid) != entries_.rend() ? S_OK : S_FALSE;
  }

  HRESULT DAB_COM_CALL GetObject(IMoniker* name, IUnknown** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    CLSID clsid;
    if (!NameOf(name, &clsid)) return E_INVALIDARG;
    std::lock_guard lock(mutex_);
    auto found = Find(clsid);
    if (found == entries_.rend()) return MK_E_UNAVAILABLE;
    *object = ComPtr<IUnknown>(found->object).Detach();
    return S_OK;
  }

 private:
  struct Entry {
    DWORD cookie;
    CLSID clsid;
    ComPtr<IUnknown> object;
  };

  static bool NameOf(IMoniker* name, CLSID* clsid) { return name && SUCCEEDED(name->GetClassId(clsid)); }

  // The newest registration under the name.
  std::vector<Entry>::reverse_iterator Find(REFCLSID clsid) {
    return std::find_if(entries_.rbegin(), entries_.rend(), [&](const Entry& entry) { return entry.clsid == clsid; });
  }

  std::mutex mutex_;
  std::vector<Entry> entries_;
  DWORD nextCookie_ = 1;
};

// Never destroyed: registered objects of unloaded modules must not be released at exit.
RunningObjectTable& Table() {
  static auto* table = new RunningObjectTable;
  return *table;
}

}  // namespace
}  // namespace dab::com

HRESULT CreateClassMoniker(REFCLSID clsid, IMoniker** moniker) {
  if (!moniker) return E_POINTER;
  *moniker = new dab::com::ClassMoniker(clsid);
  return S_OK;
}

HRESULT GetRunningObjectTable(DWORD /*reserved*/, IRunningObjectTable** table) {
  if (!table) return E_POINTER;
  *table = &dab::com::Table();
  return S_OK;
}
