/*
 * Passes trace events to the current trace client and drops them when there is none, so callers
 * need no test of their own. Without DAB_ENGINE_HAS_TRACE the same three functions are empty.
 * Events reach a server only between StartTraceClient and StopTraceClient.
 */
#include "engine/trace_events.h"

#if DAB_ENGINE_HAS_TRACE
#include "host/trace_client.h"
#endif

namespace dab::engine {

#if DAB_ENGINE_HAS_TRACE

void TraceEvent(std::int16_t level, LONG code, const char16_t* text1, const char16_t* text2, LONG number1) {
  if (TraceClient* client = CurrentTraceClient()) client->Send({level, code, text1, text2, number1, 0, nullptr});
}

void StartTraceClient() {
  CreateTraceClient();  // no server is not an error: the engine then runs untraced
  if (TraceClient* client = CurrentTraceClient()) client->RegisterModule(u"DAARCHIVEMANAGERRESOURCES.DLL", 6000, 1);
}

void StopTraceClient() { ReleaseTraceClient(); }

#else

void TraceEvent(std::int16_t, LONG, const char16_t*, const char16_t*, LONG) {}
void StartTraceClient() {}
void StopTraceClient() {}

#endif

}  // namespace dab::engine
