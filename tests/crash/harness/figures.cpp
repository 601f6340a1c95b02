/*
 * Sums the counters of harness runs and puts them into one line of text. Add folds another Figures
 * into this one, merging the signal counters by signal number, so a total can start from a
 * default-constructed Figures and take in one run after the other. Describe only reads, and lists
 * the signals in ascending number because the map is ordered that way.
 */
#include "crash/harness/figures.h"

#include <sstream>

#include "crash/harness/options.h"

namespace dab::crashtest {

void Figures::Add(const Figures& other) {
  kills += other.kills;
  for (const auto& [signal, f] : other.signals) {
    // operator[] makes a zeroed entry for a signal this side has not met, so a signal counted in
    // only one of the two survives the sum.
    signals[signal].sent += f.sent;
    signals[signal].struck += f.struck;
    signals[signal].finishedFirst += f.finishedFirst;
  }
  episodes += other.episodes;
  changesBetweenKills += other.changesBetweenKills;
  foldersRemoved += other.foldersRemoved;
  foldersEmptied += other.foldersEmptied;
  morphs += other.morphs;
  refusingPlans += other.refusingPlans;
  slowPlans += other.slowPlans;
  cleanRunsWithRefusals += other.cleanRunsWithRefusals;
  failures += other.failures;
  // A plain sum: a failure that both sides counted as distinct counts twice here.
  distinctFailures += other.distinctFailures;
  failedEpisodes += other.failedEpisodes;
  failedCleanRuns += other.failedCleanRuns;
  verifyFailures += other.verifyFailures;
  badStops += other.badStops;
  adjacentDuplicates += other.adjacentDuplicates;
  duplicatedFiles += other.duplicatedFiles;
  files += other.files;
  seconds += other.seconds;
}

std::string Figures::Describe() const {
  std::ostringstream out;
  // With no signal recorded the brackets stay empty: "0 kills (), 0 episodes, ...".
  out << kills << " kills (";
  bool first = true;
  for (const auto& [signal, f] : signals) {
    out << (first ? "" : "; ") << SignalName(signal) << " " << f.sent << ": " << f.struck << " struck a running backup, "
        << f.finishedFirst << " came after it had ended";
    first = false;
  }
  // The seconds at the end of this line are cut, not rounded: 59.9 prints as 59.
  out << "), " << episodes << " episodes, the handset changed " << changesBetweenKills << " times between kills, "
      << foldersRemoved << " folders removed, " << foldersEmptied << " emptied, " << morphs << " names turned; "
      << refusingPlans << " backups with refused fetches, " << slowPlans << " with slow replies, "
      << cleanRunsWithRefusals << " clean backups ended with a per-file problem; " << failures << " failures (" << distinctFailures << " distinct) in "
      << failedEpisodes << " episodes (" << failedCleanRuns << " clean backups that did not succeed, "
      << verifyFailures << " verify failures, " << badStops << " stops that did not end as they should), "
      << adjacentDuplicates << " adjacent duplicates (of " << duplicatedFiles << " files); " << files << " files, " << static_cast<long>(seconds) << " s";
  return out.str();
}

}  // namespace dab::crashtest
