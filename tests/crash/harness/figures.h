#pragma once
// What a harness run did and found, per archive level count and in all.

#include <cstddef>
#include <map>
#include <string>

namespace dab::crashtest {

struct SignalFigures {
  long sent = 0;           // stops planned with this signal
  long struck = 0;         // the backup still ran when the signal came
  long finishedFirst = 0;  // the backup had ended before
};

struct Figures {
  long kills = 0;
  std::map<int, SignalFigures> signals;
  long episodes = 0;
  long changesBetweenKills = 0;
  long foldersRemoved = 0, foldersEmptied = 0, morphs = 0;
  long refusingPlans = 0, slowPlans = 0;
  long cleanRunsWithRefusals = 0;  // clean backups that ended with a per-file problem
  long failures = 0;
  long distinctFailures = 0;  // a failure that stays from one episode to the next counts once
  long failedEpisodes = 0, failedCleanRuns = 0, verifyFailures = 0, badStops = 0;
  long adjacentDuplicates = 0;  // found after an episode (one that stays is found again after the next)
  long duplicatedFiles = 0;     // the files they were of
  std::size_t files = 0;
  double seconds = 0;

  void Add(const Figures& other);
  // One line of figures, to quote.
  std::string Describe() const;
};

}  // namespace dab::crashtest
