#pragma once
// CQDBKInfo: the event sink that the engine hands to the device link. While the device link
// copies a file it relays the file's progress to the application's sink as overall progress and
// passes the device link's messages on. It belongs to one engine and holds no reference on it;
// the engine detaches it before it goes away, since the device link may keep the sink longer.

#include "interfaces/device_link.h"
#include "platform/base/com_object.h"

namespace dab::engine {

struct EngineState;

class CQDBKInfo final : public ComObject<IDeviceLinkEvents> {
 public:
  explicit CQDBKInfo(EngineState* engine) : engine_(engine) {}

  HRESULT DAB_COM_CALL OnFileProgress(LONG percent, LONG* cancel) override;
  HRESULT DAB_COM_CALL Unnamed2(LONG value) override;
  HRESULT DAB_COM_CALL Unnamed3(LONG value1, LONG value2) override;
  HRESULT DAB_COM_CALL OnDeviceMessage(const OLECHAR* text1, const OLECHAR* text2) override;

  void Detach() { engine_ = nullptr; }

 private:
  EngineState* engine_;
};

}  // namespace dab::engine
