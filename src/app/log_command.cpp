// dabackup log: the backups of the current handset, one line each, oldest first.

#include <memory>

#include "app/backup_set_view.h"
#include "app/commands.h"
#include "app/exit_codes.h"
#include "app/run_log_view.h"
#include "app/session_view.h"

namespace dab::app {
namespace {

// Filled by the parser and read later by Log, when the stored action runs.
struct LogOptions {
  std::size_t last = 0;  // 0: every run the log keeps
};

int Log(const AppContext& context, const LogOptions& options) {
  tools::BackupSet set;
  // A non-zero status ends the command here and becomes its result, before the log is read.
  if (int rc = CurrentBackupSet(context, &set)) return rc;
  std::size_t unreadable = 0;
  std::vector<tools::RunRecord> runs = tools::ReadRuns(set.RunLogFile(), &unreadable);
  // Cuts from the front, so the newest runs stay: with 10 runs and --last 3, the first 7 go. The
  // size test keeps the iterator from landing before begin().
  if (options.last > 0 && runs.size() > options.last) runs.erase(runs.begin(), runs.end() - static_cast<long>(options.last));
  nlohmann::json list = nlohmann::json::array();
  std::string text = "run log " + ShownPath(set.RunLogFile());
  for (const tools::RunRecord& run : runs) {
    list.push_back(RunJson(run));
    text += "\n" + RunLine(run);
    for (const tools::RunProblem& p : run.problems)
      text += "\n    " + p.path + ": " + (p.kind == 4 ? "not backed up, " : "not archived, ") + CodeText(p.code) + " (" +
              std::to_string(p.code) + ")";
    // A record may count more problems than it holds: a count of 25 with 20 held gives "... and 5
    // more". The test also keeps the unsigned subtraction from wrapping.
    if (run.problemCount > run.problems.size())
      text += "\n    ... and " + std::to_string(run.problemCount - run.problems.size()) + " more";
  }
  if (runs.empty()) text += "\n(no backup has been logged yet)";
  if (unreadable > 0) text += "\n(" + std::to_string(unreadable) + " lines could not be read and were passed over)";
  context.Print({{"log", ShownPath(set.RunLogFile())}, {"runs", list}, {"unreadableLines", unreadable}}, text);
  return kExitSuccess;
}

}  // namespace

void AddLogCommands(CLI::App& app, AppContext& context) {
  // Shared, because the lambdas below use the options after this function has returned.
  auto options = std::make_shared<LogOptions>();
  auto* log = app.add_subcommand("log", "The backups made of the current handset: when, the result, what they copied");
  log->add_option("--last", options->last, "Show only the last N runs")->type_name("N");
  log->footer("Each backup adds one line (JSON) to DATA/backup/<device>.log; the log keeps the last " +
              std::to_string(tools::kRunLogLength) + " runs.");
  // Parsing only stores the action; Log runs when context.action is called.
  log->callback([&context, options] { context.action = [&context, options] { return Log(context, *options); }; });
}

}  // namespace dab::app
