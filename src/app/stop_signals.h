#pragma once
// The signals that stop a long command cleanly: SIGINT (Ctrl-C), SIGTERM (what systemd and
// kill send) and SIGHUP (a closed terminal). While a StopSignals lives, the first of them is
// only recorded; the progress sinks pass it on to the engine's cancel flag, so that the engine
// stops between two steps with nothing half-written. A second one of the same signal ends the
// process at once, as the signal does by default.

namespace dab::app {

class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;
};

// The signal received while a StopSignals lived, or 0.
int StopSignal();
// Its name for messages: "SIGTERM".
const char* StopSignalName(int signal);

}  // namespace dab::app
