#pragma once
// One dabackup process of the harness: started with the harness's home and the handset's fault
// plan, and stopped with a signal once a given time has passed.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace dab::crashtest {

struct Stop {
  std::chrono::microseconds after{0};
  int signal = 0;
  // When set, the signal comes as soon as this says so (asked every few hundred microseconds),
  // not after a time: then `after` is how long the process may run before it is taken as hung.
  std::function<bool()> when;
};

struct Outcome {
  bool started = false;
  bool signalSent = false;   // the process still ran when the stop came
  int endSignal = 0;         // the signal that ended the process, 0 when it exited
  int exitCode = -1;         // -1 when a signal ended it
  bool hung = false;         // it did not end within kStopWait of a stopping signal (then SIGKILL)
  std::string out;
  std::string err;
  double seconds = 0;
};

class Process {
 public:
  static constexpr std::chrono::seconds kStopWait{120};

  // The process's standard output and error go to files in `outputs` (the home when empty).
  Process(std::string binary, std::filesystem::path home, std::filesystem::path outputs = {})
      : binary_(std::move(binary)), home_(std::move(home)), outputs_(outputs.empty() ? home_ : std::move(outputs)) {}

  // Runs dabackup with `args`; `faults` becomes the handset's fault plan (none when empty).
  Outcome Run(std::vector<std::string> args, const std::string& faults = {},
              std::optional<Stop> stop = std::nullopt) const;

 private:
  std::string binary_;
  std::filesystem::path home_;
  std::filesystem::path outputs_;
};

}  // namespace dab::crashtest
