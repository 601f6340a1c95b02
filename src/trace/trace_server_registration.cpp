/*
 * Keeps at most one running-object table entry per object, with the cookie as its only state: 0
 * means none is held. Register drops the old entry before trying the new one, and a move hands the
 * cookie over so that one object revokes it.
 */
#include "trace/trace_server_registration.h"

#include <utility>

#include "interfaces/trace_server.h"
#include "platform/com/com_runtime.h"

namespace dab {

TraceServerRegistration::TraceServerRegistration(TraceServerRegistration&& other) noexcept
    : cookie_(std::exchange(other.cookie_, 0)) {}

TraceServerRegistration& TraceServerRegistration::operator=(TraceServerRegistration&& other) noexcept {
  if (this != &other) {
    Revoke();
    cookie_ = std::exchange(other.cookie_, 0);
  }
  return *this;
}

HRESULT TraceServerRegistration::Register(IClassFactory* factory) {
  Revoke();
  if (!factory) return E_INVALIDARG;
  ComPtr<IMoniker> name;
  HRESULT hr = CreateClassMoniker(CLSID_TraceServer, name.Put());
  if (FAILED(hr)) return hr;
  ComPtr<IRunningObjectTable> table;
  if (hr = GetRunningObjectTable(0, table.Put()); FAILED(hr)) return hr;
  // The flag makes the table hold a strong reference, so the factory outlives the caller's
  // pointer.
  return table->Register(ROTFLAGS_REGISTRATIONKEEPSALIVE, factory, name.Get(), &cookie_);
}

void TraceServerRegistration::Revoke() {
  if (cookie_ == 0) return;
  ComPtr<IRunningObjectTable> table;
  if (SUCCEEDED(GetRunningObjectTable(0, table.Put()))) table->Revoke(cookie_);
  cookie_ = 0;
}

}  // namespace dab
