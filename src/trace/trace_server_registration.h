#pragma once
// Offering a trace server to the trace clients of this process: its class factory goes into the
// running-object table under the class moniker of CLSID_TraceServer, where every client looks
// first when it binds.

#include "platform/base/unknown.h"

namespace dab {

// One registration in the running-object table; revoked when it goes away.
class TraceServerRegistration {
 public:
  TraceServerRegistration() = default;
  TraceServerRegistration(const TraceServerRegistration&) = delete;
  TraceServerRegistration& operator=(const TraceServerRegistration&) = delete;
  TraceServerRegistration(TraceServerRegistration&& other) noexcept;
  TraceServerRegistration& operator=(TraceServerRegistration&& other) noexcept;
  ~TraceServerRegistration() { Revoke(); }

  // Registers `factory` (which must answer IClassFactory). Replaces what this object held.
  HRESULT Register(IClassFactory* factory);
  void Revoke();
  DWORD Cookie() const { return cookie_; }
  explicit operator bool() const { return cookie_ != 0; }

 private:
  DWORD cookie_ = 0;
};

}  // namespace dab
