#pragma once
// The crash harness's command line.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace dab::crashtest {

// One stop signal of the mix and its weight (how often it is chosen against the others).
struct SignalWeight {
  int signal = 0;
  int weight = 1;
};

struct Options {
  long kills = 500;  // in all, shared among the level counts
  std::uint64_t seed = 0;
  bool seedGiven = false;
  int files = 3000;
  int big = 12;
  std::uint64_t bigBytes = 4 << 20;
  std::vector<int> levels{3};  // one harness run per count, one after the other
  int chain = 3;               // kills at most in one episode, before its clean run
  int changeBetweenPercent = 50;  // how often the handset changes between two kills of a chain
  bool folderChanges = true;      // whole folders removed, folders emptied
  bool sameSecondChanges = true;  // changes of a file's size alone, within the same second
  int morphs = 24;                // names that turn between file, folder and empty folder
  bool directMorphs = true;       // also a folder of files straight into a file, and back
  std::vector<SignalWeight> signals{{9, 2}, {2, 1}, {15, 1}};
  int refusePercent = 30;  // how many backups have refused fetches in their fault plan
  int delayPercent = 30;   // how many backups have slow replies
  int delayMs = 2;         // the slowest reply's delay
  enum class Duplicates { kAll, kPlain, kNone };
  Duplicates duplicates = Duplicates::kAll;  // whose copies at adjacent levels are compared
  int maxFailedEpisodes = 10;  // 0: go on whatever fails
  int verifyEvery = 1;         // `dabackup verify` after every N-th episode
  std::string dabackup;
  std::filesystem::path work;
  bool keep = false;
  bool quiet = false;
};

// Nothing (and the reason in *error) for a command line that is not valid.
std::optional<Options> ParseOptions(int argc, char** argv, std::string* error);

extern const char kUsage[];

std::string SignalName(int signal);

}  // namespace dab::crashtest
