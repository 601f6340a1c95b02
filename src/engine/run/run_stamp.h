#pragma once
// What a completed run leaves in the device's Backup settings key, each as the default value of
// a subkey: LastBackup (the local date and time, 64 bytes of data), BytesPerSec (the measured
// throughput) and LastBaudRate (the link speed), both 520 bytes of decimal text. The next run of
// any engine object starts its remaining-time estimate from the last two.

#include <string>

namespace dab::engine {

struct EngineState;

// The local date and time as LastBackup holds it (the locale's date then time, at most 31
// characters).
std::u16string StampTimeNow();

// Writes the three values; a subkey that cannot be created is skipped.
void WriteRunStamp(const EngineState& state, std::u16string_view when);

// BytesPerSecond and PreviousBaudRate from the values the last run wrote (each left as it is when
// its value is absent or 0).
void LoadThroughputFigures(EngineState& state);

}  // namespace dab::engine
