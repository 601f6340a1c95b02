#pragma once
// The power-cut harness's command line.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "crash/harness/options.h"

namespace dab::powertest {

struct PowerOptions {
  long cuts = 300;                   // in all, shared among the crash states in turn
  std::vector<int> states{1, 2, 3};  // the crash states the cuts use, one after the other
  int afterExitPercent = 25;         // cuts made right after a backup exited 0
  int levels = 3;
  std::uint64_t seed = 0;
  bool seedGiven = false;
  crashtest::Options handset;        // the handset's shape (files, big files, names that turn)
  int maxFailedEpisodes = 0;         // 0: go on whatever fails
  std::string dabackup;
  std::string cutfs;
  std::filesystem::path work;
  bool keep = false;
  bool keepStates = false;           // keep a failed episode's crash state and control
  bool quiet = false;
};

// Nothing (and the reason in *error) for a command line that is not valid.
std::optional<PowerOptions> ParsePowerOptions(int argc, char** argv, std::string* error);

extern const char kPowerUsage[];

}  // namespace dab::powertest
