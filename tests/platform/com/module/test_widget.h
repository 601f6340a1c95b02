#pragma once
// The class that the test module serves, as its clients see it.

#include "platform/base/unknown.h"

inline constexpr CLSID CLSID_TestWidget = dab::MakeGuid("{7E570001-0000-4000-8000-00000000C0DE}");

struct ITestWidget : IUnknown {
  static constexpr IID kIid = dab::MakeGuid("{7E570002-0000-4000-8000-00000000C0DE}");

  virtual LONG Add(LONG a, LONG b) = 0;
  // Asks the running-object table, from inside the module, whether an object is registered
  // under the class moniker of `clsid`: S_OK or S_FALSE.
  virtual HRESULT IsClassRunning(REFCLSID clsid) = 0;

 protected:
  ~ITestWidget() = default;
};
