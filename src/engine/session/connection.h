#pragma once
// Connect's work: the application's progress sink, the device link, the router socket to the
// handset's backup program, and the event sink handed to the device link.

#include "platform/base/unknown.h"

namespace dab::engine {

struct EngineState;

// The first failure (an HRESULT), or the device link's answer to SetEventSink. Objects of an
// earlier Connect are released.
LONG ConnectComponents(EngineState& state, IUnknown* progressSink);

}  // namespace dab::engine
