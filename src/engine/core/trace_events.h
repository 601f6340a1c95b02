#pragma once
// The engine's diagnostic events. Every event goes through the calling thread's trace client
// when it has one; without a client an event costs a pointer test.

#include <cstdint>
#include <string>

#include "platform/base/win_types.h"

namespace dab::engine {

// Levels: 2 a whole operation, 3 connection and single-file steps, 4 detail.
inline constexpr std::int16_t kTraceOperation = 2;
inline constexpr std::int16_t kTraceStep = 3;
inline constexpr std::int16_t kTraceDetail = 4;

// A record made to agree with the disk, or a finding left for a person (texts: the PC path and
// what was done).
inline constexpr LONG kTraceRepair = 6049;

void TraceEvent(std::int16_t level, LONG code, const char16_t* text1 = nullptr,
                const char16_t* text2 = nullptr, LONG number1 = 0);
inline void TraceEvent(std::int16_t level, LONG code, const std::u16string& text1) {
  TraceEvent(level, code, text1.c_str());
}

// Creates the calling thread's trace client and, when the thread has one, registers the module
// that holds the texts of the engine's event codes.
void StartTraceClient();
// Deletes the calling thread's trace client.
void StopTraceClient();

}  // namespace dab::engine
