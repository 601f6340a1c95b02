/*
 * Records the first stop signal for StopSignal to report, and puts the default actions back when
 * the guard goes. The number outlives the guard: only the next StopSignals sets it back to 0.
 */
#include "app/stop_signals.h"

#include <csignal>

namespace dab::app {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

volatile std::sig_atomic_t g_signal = 0;

extern "C" void RecordStop(int signal) {
  // The first signal wins: a SIGTERM after a SIGINT is still caught, but SIGINT stays recorded.
  if (g_signal == 0) g_signal = signal;
}

}  // namespace

StopSignals::StopSignals() {
  g_signal = 0;
  struct sigaction action {};
  action.sa_handler = RecordStop;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;  // the second one ends the process
  for (int signal : kSignals) sigaction(signal, &action, nullptr);
}

StopSignals::~StopSignals() {
  for (int signal : kSignals) std::signal(signal, SIG_DFL);
}

int StopSignal() { return g_signal; }

const char* StopSignalName(int signal) {
  switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "a signal";
  }
}

}  // namespace dab::app
