/*
 * Describes a COM interface by vtable position alone. A call reaches the server, which runs in
 * another process, through its slot number, not its name, so the order of declaration is the
 * contract and the methods in use work only while each placeholder stays where it is. Texts travel
 * as BSTR, and answers come back through out pointers.
 */
#pragma once
// ITraceServer: the out-of-process diagnostic sink that the trace client forwards events to.
// The client calls four of its methods; the others are placeholders that keep the positions
// (IUnknown counts as 0 to 2).

#include "platform/base/bstr.h"
#include "platform/base/unknown.h"

inline constexpr CLSID CLSID_TraceServer = dab::MakeGuid("{DA100050-B417-4DBE-A13A-AB798F48E4FD}");
inline constexpr IID IID_ITraceServer = dab::MakeGuid("{DA000050-B417-4DBE-A13A-AB798F48E4FD}");

// Slots count on from IUnknown's three: Reserved3 is slot 3, and LogEvent, the seventeenth method
// declared here, is 3 + 16 = 19. Adding, removing or moving a method shifts the later ones without
// a compile error.
struct ITraceServer : IUnknown {
  static constexpr IID kIid = IID_ITraceServer;

  // The empty parameter list only fills the slot and tells nothing of the server's own signature
  // there, so a placeholder must not be called.
  virtual HRESULT DAB_COM_CALL Reserved3() = 0;
  virtual HRESULT DAB_COM_CALL Reserved4() = 0;
  virtual HRESULT DAB_COM_CALL Reserved5() = 0;
  virtual HRESULT DAB_COM_CALL Reserved6() = 0;
  virtual HRESULT DAB_COM_CALL RegisterModule(BSTR moduleName, LONG baseCode, LONG buildNumber, LONG flag,
                                 LONG threadHandle, LONG threadId) = 0;  // 7
  virtual HRESULT DAB_COM_CALL Reserved8() = 0;
  // A call to another process can itself fail, so level means something only after a successful
  // HRESULT.
  virtual HRESULT DAB_COM_CALL GetLevel(LONG* level) = 0;  // 9
  virtual HRESULT DAB_COM_CALL Reserved10() = 0;
  virtual HRESULT DAB_COM_CALL Reserved11() = 0;
  virtual HRESULT DAB_COM_CALL Reserved12() = 0;
  virtual HRESULT DAB_COM_CALL Reserved13() = 0;
  virtual HRESULT DAB_COM_CALL Reserved14() = 0;
  virtual HRESULT DAB_COM_CALL Reserved15() = 0;
  virtual HRESULT DAB_COM_CALL Reserved16() = 0;
  virtual HRESULT DAB_COM_CALL Reserved17() = 0;
  virtual HRESULT DAB_COM_CALL Reserved18() = 0;
  virtual HRESULT DAB_COM_CALL LogEvent(LONG level, LONG code, BSTR text1, BSTR text2, LONG number1, LONG number2,
                           BSTR text3) = 0;  // 19
  virtual HRESULT DAB_COM_CALL Reserved20() = 0;
  virtual HRESULT DAB_COM_CALL Reserved21() = 0;
  virtual HRESULT DAB_COM_CALL Reserved22() = 0;
  virtual HRESULT DAB_COM_CALL Reserved23() = 0;
  virtual HRESULT DAB_COM_CALL Reserved24() = 0;
  virtual HRESULT DAB_COM_CALL Reserved25() = 0;
  virtual HRESULT DAB_COM_CALL Reserved26() = 0;
  virtual HRESULT DAB_COM_CALL Reserved27() = 0;
  virtual HRESULT DAB_COM_CALL Reserved28() = 0;
  virtual HRESULT DAB_COM_CALL Reserved29() = 0;
  virtual HRESULT DAB_COM_CALL Reserved30() = 0;
  virtual HRESULT DAB_COM_CALL Reserved31() = 0;
  virtual HRESULT DAB_COM_CALL Reserved32() = 0;
  virtual HRESULT DAB_COM_CALL Reserved33() = 0;
  virtual HRESULT DAB_COM_CALL Reserved34() = 0;
  virtual HRESULT DAB_COM_CALL GetProcessId(LONG* processId) = 0;  // 35

 protected:
  // Protected and not virtual: deleting through an interface pointer does not compile, and the
  // destructor takes no vtable slot.
  ~ITraceServer() = default;
};
