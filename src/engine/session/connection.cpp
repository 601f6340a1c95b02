/*
 * Sets up the COM objects of a session in a fixed order: progress sink, device link, router
 * socket, then the event sink that the device link reports to. The first failure ends the
 * sequence, and what was already made stays in the state.
 */
#include "engine/session/connection.h"

#include "engine/core/engine_state.h"
#include "engine/core/trace_events.h"
#include "platform/com/com_runtime.h"

namespace dab::engine {
namespace {

// The ids are looked up at run time; if one is missing, this fails as an unregistered class before
// anything is created.
HRESULT CreateRouterSocket(EngineState& state) {
  const auto socketClass = LookupClassId("mRouterSock");
  const auto socketInterface = LookupInterfaceId("ImRouterSock");
  const auto backupProgram = LookupProgramId("m_BACKUPPRO");
  if (!socketClass || !socketInterface || !backupProgram) return REGDB_E_CLASSNOTREG;
  HRESULT hr = CoCreateInstance(*socketClass, nullptr, CLSCTX_INPROC_SERVER, *socketInterface,
                                state.RouterSocket.PutVoid());
  if (FAILED(hr)) return hr;
  return state.RouterSocket->SelectProgram(*backupProgram);
}

}  // namespace

LONG ConnectComponents(EngineState& state, IUnknown* progressSink) {
  // Reset even when no sink is passed, so that an earlier caller's sink gets no further progress.
  state.ProgressSink.Reset();
  if (progressSink) {
    if (HRESULT hr = progressSink->QueryInterface(IID_IBackupProgress, state.ProgressSink.PutVoid()); FAILED(hr))
      return hr;
  }
  if (HRESULT hr = CoCreateInstance(CLSID_DeviceLink, nullptr, CLSCTX_INPROC_SERVER, IID_IDeviceLink,
                                    state.DeviceLink.PutVoid());
      FAILED(hr))
    return hr;
  TraceEvent(kTraceDetail, 6002);
  if (HRESULT hr = CreateRouterSocket(state); FAILED(hr)) return hr;

  // The old sink is detached before its reference is dropped, since another holder of a reference
  // could keep the object alive.
  if (state.EventSink) state.EventSink->Detach();
  state.EventSink = ComPtr<CQDBKInfo>::Adopt(new CQDBKInfo(&state));
  TraceEvent(kTraceDetail, 6003);
  ComPtr<IDeviceLinkEvents> events;
  if (HRESULT hr = state.EventSink.As(&events); FAILED(hr)) return hr;
  return state.DeviceLink->SetEventSink(events.Get());
}

}  // namespace dab::engine
