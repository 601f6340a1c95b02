#pragma once
// What a power-cut harness run did and found, per crash state and in all.

#include <string>

namespace dab::powertest {

struct PowerFigures {
  long cuts = 0;
  long cutsInRun = 0;         // the cut struck a running backup
  long cutsAfterExit = 0;     // right after a backup exited 0 (planned, or the backup ended first)
  long failedEpisodes = 0;
  long failures = 0;          // every failed check, one line each
  long versionsLost = 0;      // levels that do not hold the version the history says
  long lossyCutsInRun = 0;    // cuts in a running backup after which a version was lost
  long lossyCutsAfterExit = 0;  // cuts right after an exit 0 after which a version was lost
  long badBackupCopies = 0;   // Backup copies that are no version the handset ever had
  long firstVerifyFound = 0;  // the verify right after the cut found something (not a failure)
  long verifyFailures = 0;    // the verify after the next backup found something no earlier one had
  long failedBackups = 0;     // backups that did not succeed: the next one after a cut, or one before an after-exit cut
  long invariantProblems = 0;
  long adjacentDuplicates = 0;
  long stateErrors = 0;       // cuts whose crash state cutfs could not make
  double seconds = 0;

  void Add(const PowerFigures& other);
  std::string Describe() const;
};

}  // namespace dab::powertest
