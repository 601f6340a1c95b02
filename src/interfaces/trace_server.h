/*
 * Fixes the vtable layout of the diagnostic sink. Virtual methods take their slots in declaration
 * order after the base's, so a caller and an implementation agree on a method by its position and
 * signature, not by its name. Reordering, adding or removing a method shifts the slots after it.
 */
#pragma once
// ITraceServer: the out-of-process diagnostic sink that the trace client forwards events to.
// The client calls four of its methods; the others are placeholders that keep the positions
// (IUnknown counts as 0 to 2).

#include "platform/base/bstr.h"
#include "platform/base/unknown.h"

inline constexpr CLSID CLSID_TraceServer = dab::MakeGuid("{DA100050-B417-4DBE-A13A-AB798F48E4FD}");
inline constexpr IID IID_ITraceServer = dab::MakeGuid("{DA000050-B417-4DBE-A13A-AB798F48E4FD}");

struct ITraceServer : IUnknown {
  static constexpr IID kIid = IID_ITraceServer;

  // These four fill slots 3 to 6, which puts RegisterModule at 7. Being pure virtual, the
  // placeholders too must be defined by a concrete implementation.
  virtual HRESULT Reserved3() = 0;
  virtual HRESULT Reserved4() = 0;
  virtual HRESULT Reserved5() = 0;
  virtual HRESULT Reserved6() = 0;
  virtual HRESULT RegisterModule(BSTR moduleName, LONG baseCode, LONG buildNumber, LONG flag,
                                 LONG threadHandle, LONG threadId) = 0;  // 7
  virtual HRESULT Reserved8() = 0;
  virtual HRESULT GetLevel(LONG* level) = 0;  // 9
  virtual HRESULT Reserved10() = 0;
  virtual HRESULT Reserved11() = 0;
  virtual HRESULT Reserved12() = 0;
  virtual HRESULT Reserved13() = 0;
  virtual HRESULT Reserved14() = 0;
  virtual HRESULT Reserved15() = 0;
  virtual HRESULT Reserved16() = 0;
  virtual HRESULT Reserved17() = 0;
  virtual HRESULT Reserved18() = 0;
  // Slots 10 to 18 above put this method at 19.
  virtual HRESULT LogEvent(LONG level, LONG code, BSTR text1, BSTR text2, LONG number1, LONG number2,
                           BSTR text3) = 0;  // 19
  virtual HRESULT Reserved20() = 0;
  virtual HRESULT Reserved21() = 0;
  virtual HRESULT Reserved22() = 0;
  virtual HRESULT Reserved23() = 0;
  virtual HRESULT Reserved24() = 0;
  virtual HRESULT Reserved25() = 0;
  virtual HRESULT Reserved26() = 0;
  virtual HRESULT Reserved27() = 0;
  virtual HRESULT Reserved28() = 0;
  virtual HRESULT Reserved29() = 0;
  virtual HRESULT Reserved30() = 0;
  virtual HRESULT Reserved31() = 0;
  virtual HRESULT Reserved32() = 0;
  virtual HRESULT Reserved33() = 0;
  virtual HRESULT Reserved34() = 0;
  // Slots 20 to 34 above put this method at 35.
  virtual HRESULT GetProcessId(LONG* processId) = 0;  // 35

 protected:
  // Protected, so that a caller cannot delete through the interface and ends its use with Release;
  // not virtual, so that it takes no vtable slot.
  ~ITraceServer() = default;
};
