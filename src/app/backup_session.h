#pragma once
// One backup as `dabackup backup` and `dabackup demo` run it on a connected engine: scan the
// chosen drives, run the backup, walk the files that failed, and describe it all for people and
// for scripts.

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app_context.h"
#include "app/text_spool.h"
#include "interfaces/simple_backup_process.h"

namespace dab::app {

struct BackupRequest {
  std::string drives;  // empty: the drives whose backup choice is on
  bool retry = false;  // try every failed transfer once more before reporting it
  // Called with the engine's session (without its lists) after the scan, before the run (may be
  // empty).
  std::function<void(const nlohmann::json& session)> scanned;
  bool json = false;  // fill the report's JSON text (it holds every list of the scan)
};

struct BackupReport {
  bool started = false;  // the backup could start (otherwise it was reported why not)
  LONG result = 0;       // the run's result (995 for a cancelled scan); 0 when it succeeded
  // What `dabackup backup --json` prints, when the request asked for it: `json` (the figures, up
  // to the key of the scan's description), then `scanJson` (every list of the scan, in a
  // temporary file), then the closing brace. WriteJson writes it all, Json gives it as one text.
  std::string json;
  TextSpool scanJson;
  void WriteJson(const std::function<void(std::string_view)>& out);
  std::string Json();
  std::string text;      // the summary for people (standard output)
  // What went wrong, for standard error: every file not backed up or not archived with its
  // reason, then why the run stopped, if it did.
  std::vector<std::string> problems;
};

// Runs one backup and fills *report. Returns kExitSuccess when every file was backed up,
// kExitPartial when the run finished but some files were not, and otherwise the status of the
// result (ExitCodeOfResult). A backup that cannot start (no data path, no drive chosen, ...) is
// reported through context.Fail and leaves *report as it was.
int RunBackupSession(const AppContext& context, ISimpleBackupProcess& engine, const BackupRequest& request,
                     BackupReport* report);

}  // namespace dab::app
