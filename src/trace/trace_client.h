#pragma once
// The per-thread trace client: finds the trace server (a class factory in the running-object
// table under the class moniker of CLSID_TraceServer, else ordinary creation), learns the level
// of detail it wants, and forwards numbered events to it. Without a server an event costs a
// thread-local lookup and a null test.
//
// Every caller uses one pattern:
//   if (TraceClient* client = CurrentTraceClient()) client->Send({...});
// or the shorthand Trace(level, code, ...).

#include <cstdint>
#include <string_view>

#include "interfaces/trace_server.h"
#include "platform/base/com_ptr.h"

namespace dab {

struct TraceEvent {
  std::int16_t level = 0;  // 2 a whole operation, 3 connection and single-file steps, 4 detail
  LONG code = 0;           // event number, 6001 upwards
  const char16_t* text1 = nullptr;  // null reaches the server as an empty text
  const char16_t* text2 = nullptr;
  LONG number1 = 0;
  LONG number2 = 0;
  const char16_t* text3 = nullptr;
};

class TraceClient {
 public:
  TraceClient() = default;
  TraceClient(const TraceClient&) = delete;
  TraceClient& operator=(const TraceClient&) = delete;
  ~TraceClient();

  // Binds the server. S_OK when bound (the threshold is then the server's level), otherwise the
  // last attempt's HRESULT; an unbound client drops every event.
  HRESULT Bind();

  // Forwards the event when the client is bound and the event's level is not above the threshold.
  void Send(const TraceEvent& event) const;

  // Tells the server which resource module holds the texts of the event codes, from which code
  // on. 1 when the client is not bound, otherwise the server's answer.
  LONG RegisterModule(std::u16string_view moduleName, LONG baseCode, LONG flag) const;

  bool IsBound() const { return static_cast<bool>(server_); }
  std::int16_t LevelThreshold() const { return threshold_; }

 private:
  HRESULT BindThroughRunningObjectTable();

  ComPtr<ITraceServer> server_;
  std::int16_t threshold_ = 1;
  bool comInitializedHere_ = false;
};

// The build number sent with RegisterModule: there is no version resource on this platform, so
// it is the patch field of the project's version.
LONG TraceBuildNumber();

// Creates and binds the calling thread's client. 0 when bound, the bind's HRESULT when no server
// is reachable (the client stays, unbound), 14 when no client could be made.
LONG CreateTraceClient();
// Unbinds and deletes the calling thread's client. Always 0.
LONG ReleaseTraceClient();
// The calling thread's client, or null.
TraceClient* CurrentTraceClient();
// The number of threads of this module that hold a client.
unsigned LiveTraceClientCount();

// Sends one event through the calling thread's client when it has one.
void Trace(std::int16_t level, LONG code, const char16_t* text1 = nullptr, const char16_t* text2 = nullptr,
           LONG number1 = 0);

}  // namespace dab
