#include "engine/core/trace_events.h"

#include "trace/trace_client.h"

namespace dab::engine {

void TraceEvent(std::int16_t level, LONG code, const char16_t* text1, const char16_t* text2, LONG number1) {
  if (TraceClient* client = CurrentTraceClient()) client->Send({level, code, text1, text2, number1, 0, nullptr});
}

void StartTraceClient() {
  CreateTraceClient();  // no server is not an error: the engine then runs untraced
  if (TraceClient* client = CurrentTraceClient()) client->RegisterModule(u"DAARCHIVEMANAGERRESOURCES.DLL", 6000, 1);
}

void StopTraceClient() { ReleaseTraceClient(); }

}  // namespace dab::engine
