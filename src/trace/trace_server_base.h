/*
 * Answers the ReservedN methods of ITraceServer with one fixed failure code, reading no argument
 * and keeping no state. A concrete server such as JsonTraceServer derives from this class and adds
 * the methods that do the work, while ComObject stands between the stubs and the interface.
 */
#pragma once
// A base for trace servers written in this system: the methods that trace clients do not call
// answer E_NOTIMPL, so a server implements only RegisterModule, GetLevel, LogEvent and
// GetProcessId.

#include "interfaces/trace_server.h"
#include "platform/base/com_object.h"

namespace dab {

// The numbers in the method names run from 3 to 34, leaving out 7, 9 and 19.
class TraceServerBase : public ComObject<ITraceServer> {
 public:
  // E_NOTIMPL is a failure code, so a caller testing with FAILED sees that nothing was done.
  // `override` makes the compiler reject a stub that no longer matches a virtual method of the
  // interface.
  HRESULT Reserved3() override { return E_NOTIMPL; }
  HRESULT Reserved4() override { return E_NOTIMPL; }
  HRESULT Reserved5() override { return E_NOTIMPL; }
  HRESULT Reserved6() override { return E_NOTIMPL; }
  HRESULT Reserved8() override { return E_NOTIMPL; }
  HRESULT Reserved10() override { return E_NOTIMPL; }
  HRESULT Reserved11() override { return E_NOTIMPL; }
  HRESULT Reserved12() override { return E_NOTIMPL; }
  HRESULT Reserved13() override { return E_NOTIMPL; }
  HRESULT Reserved14() override { return E_NOTIMPL; }
  HRESULT Reserved15() override { return E_NOTIMPL; }
  HRESULT Reserved16() override { return E_NOTIMPL; }
  HRESULT Reserved17() override { return E_NOTIMPL; }
  HRESULT Reserved18() override { return E_NOTIMPL; }
  HRESULT Reserved20() override { return E_NOTIMPL; }
  HRESULT Reserved21() override { return E_NOTIMPL; }
  HRESULT Reserved22() override { return E_NOTIMPL; }
  HRESULT Reserved23() override { return E_NOTIMPL; }
  HRESULT Reserved24() override { return E_NOTIMPL; }
  HRESULT Reserved25() override { return E_NOTIMPL; }
  HRESULT Reserved26() override { return E_NOTIMPL; }
  HRESULT Reserved27() override { return E_NOTIMPL; }
  HRESULT Reserved28() override { return E_NOTIMPL; }
  HRESULT Reserved29() override { return E_NOTIMPL; }
  HRESULT Reserved30() override { return E_NOTIMPL; }
  HRESULT Reserved31() override { return E_NOTIMPL; }
  HRESULT Reserved32() override { return E_NOTIMPL; }
  HRESULT Reserved33() override { return E_NOTIMPL; }
  HRESULT Reserved34() override { return E_NOTIMPL; }
};

}  // namespace dab
