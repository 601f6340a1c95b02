#pragma once
// One backup as `dabackup backup` and `dabackup demo` run it on a connected engine: scan the
// chosen drives, run the backup, walk the files that failed, and describe it all for people and
// for scripts.

#include <string>

#include <nlohmann/json.hpp>

#include "app/app_context.h"
#include "interfaces/simple_backup_process.h"

namespace dab::app {

struct BackupRequest {
  std::string drives;  // empty: the drives whose backup choice is on
  bool retry = false;  // try every failed transfer once more before reporting it
  bool json = false;   // fill the report's JSON text (it holds every list of the scan)
};

struct BackupReport {
  bool started = false;  // the backup could start (otherwise it was reported why not)
  LONG result = 0;       // the run's result (995 for a cancelled scan); 0 when it succeeded
  std::string json;      // what `dabackup backup --json` prints, when the request asked for it
  std::string text;      // the outcome for people
};

// Runs one backup and fills *report; returns kExitSuccess when its result is 0, else kExitFailed.
// A backup that cannot start (no data path, no drive chosen, ...) is reported through
// context.Fail and leaves *report as it was.
int RunBackupSession(const AppContext& context, ISimpleBackupProcess& engine, const BackupRequest& request,
                     BackupReport* report);

}  // namespace dab::app
