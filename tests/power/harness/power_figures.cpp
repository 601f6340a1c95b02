/*
 * Sums the counters of harness runs and puts them into one line of text. The harness keeps one set
 * per crash state and adds them up for its total, so a new counter has to go into both Add and
 * Describe to be reported.
 */
#include "power/harness/power_figures.h"

#include <sstream>

namespace dab::powertest {

void PowerFigures::Add(const PowerFigures& o) {
  cuts += o.cuts;
  cutsInRun += o.cutsInRun;
  cutsAfterExit += o.cutsAfterExit;
  failedEpisodes += o.failedEpisodes;
  failures += o.failures;
  versionsLost += o.versionsLost;
  lossyCutsInRun += o.lossyCutsInRun;
  lossyCutsAfterExit += o.lossyCutsAfterExit;
  badBackupCopies += o.badBackupCopies;
  firstVerifyFound += o.firstVerifyFound;
  verifyFailures += o.verifyFailures;
  failedBackups += o.failedBackups;
  invariantProblems += o.invariantProblems;
  adjacentDuplicates += o.adjacentDuplicates;
  stateErrors += o.stateErrors;
  // The harness stores the run's time in entry 0 alone, so this sum gives the total its duration
  // without counting it twice.
  seconds += o.seconds;
}

std::string PowerFigures::Describe() const {
  std::ostringstream out;
  // The cast drops the fraction of the seconds: 59.9 is printed as 59 s.
  out << cuts << " cuts (" << cutsInRun << " in a running backup, " << cutsAfterExit << " right after one exited 0); "
      << failedEpisodes << " failed episodes, " << failures << " failures: " << versionsLost
      << " versions lost or out of place (after " << lossyCutsInRun << " cuts in a run and " << lossyCutsAfterExit
      << " after an exit 0), " << badBackupCopies << " Backup copies that are no version of their file, "
      << verifyFailures << " verify failures after the next backup (" << firstVerifyFound
      << " verifies right after the cut found something), " << failedBackups << " backups that did not succeed, "
      << invariantProblems << " data folder invariants broken, " << adjacentDuplicates << " adjacent duplicates, "
      << stateErrors << " crash states not made; " << static_cast<long>(seconds) << " s";
  return out.str();
}

}  // namespace dab::powertest
