// dabackup diff [--as-of DATE | --runs N]: the files added, changed and removed between an
// earlier state of the current handset's backup and its current state, as restic diff and
// rsnapshot-diff list them.

#include <memory>
#include <string>
#include <vector>

#include "app/backup_set_view.h"
#include "app/commands.h"
#include "app/exit_codes.h"
#include "app/session_view.h"
#include "app/shown_time.h"
#include "platform/base/text.h"
#include "platform/time/filetime.h"
#include "tools/as_of.h"
#include "tools/run_log.h"

namespace dab::app {
namespace {

using catalogue::CatalogueRecord;

// A non-empty `asOf` decides the earlier state; otherwise it is the state before the last `runs`
// backups.
struct DiffOptions {
  std::string asOf;
  int runs = 1;
};

// One copy as JSON. A file date of 0.0 stands for no date and becomes null instead of a date
// string.
nlohmann::json CopyJson(const CatalogueRecord& record) {
  return {{"path", text::ToUtf8Lossy(record.HandsetPath())},
          {"size", record.fileSize},
          {"dateUtc", record.fileDate == 0.0 ? nlohmann::json() : nlohmann::json(time::FormatOleDateIso8601(record.fileDate))},
          {"level", record.archiveLevel}};
}

std::string CopyText(const CatalogueRecord& record) {
  const std::string date = FormatShownOleDate(record.fileDate);
  return Bytes(record.fileSize) + (date.empty() ? "" : ", " + date);
}

// The moment of the earlier state: --as-of, or the end of the run before the last N.
int EarlierMoment(const AppContext& context, const DiffOptions& options, const std::vector<tools::RunRecord>& runs,
                  double* when, std::string* named) {
  if (!options.asOf.empty()) {
    const std::optional<double> parsed = tools::ParseMoment(options.asOf);
    if (!parsed)
      return context.Fail(kExitUsage, "--as-of '" + options.asOf +
                                          "' is no date: give 2026-12-30, 2026-12-30 14:05 or 2026-12-30T14:05:00Z "
                                          "(local time, or UTC with Z)\nRun 'dabackup diff --help' for more information.");
    *when = *parsed;
    *named = "the backup as of " + options.asOf;
    return kExitSuccess;
  }
  // Checked before the cast below, since a negative number would become a huge unsigned one and be
  // taken for a time before the first backup.
  if (options.runs < 1) return context.Fail(kExitUsage, "--runs: a number of backups from 1 up\nRun 'dabackup diff --help' for more information.");
  const std::size_t runs_back = static_cast<std::size_t>(options.runs);
  // With N or fewer runs in the log there is no run before the last N. The moment 0.0 then stands
  // for a time before the first backup, and Diff shows it as a null fromUtc.
  if (runs.size() <= runs_back) {
    *when = 0.0;  // before the first backup: nothing was kept
    *named = "before the first backup";
    return kExitSuccess;
  }
  // Takes the log as running from oldest to newest. With 5 runs and N = 2 the index is 5 - 1 - 2 =
  // 2, the third run, whose end is the state before runs four and five. The test above keeps the
  // index from going below 0.
  const FILETIME end = runs[runs.size() - 1 - runs_back].end;
  *when = tools::OleDateOf(end);
  *named = "the backup after the run that ended " + FormatShownTime(end);
  return kExitSuccess;
}

// Picks a moment, works out which copies counted then and which count now, and writes each
// difference twice, as JSON and as a line of text.
int Diff(const AppContext& context, const DiffOptions& options) {
  HeldBackup backup;
  if (int rc = OpenHeldBackup(context, &backup)) return rc;
  const std::vector<tools::RunRecord> runs = tools::ReadRuns(backup.set.RunLogFile());
  double when = 0.0;
  std::string from;
  if (int rc = EarlierMoment(context, options, runs, &when, &from)) return rc;
  // The lists hold pointers to records, so `backup`, which owns the records compared, has to stay
  // in scope until the output is built.
  const tools::StateDiff diff =
      tools::DiffStates(tools::CopiesAsOf(backup.records, runs, when), tools::CurrentCopies(backup.records));

  // Made as arrays from the start, so that a list without entries prints as [] and not as null.
  nlohmann::json added = nlohmann::json::array(), changed = nlohmann::json::array(), removed = nlohmann::json::array();
  std::string lines;
  for (const CatalogueRecord* record : diff.added) {
    added.push_back(CopyJson(*record));
    lines += "+ " + text::ToUtf8Lossy(record->HandsetPath()) + "  (" + CopyText(*record) + ")\n";
  }
  // A changed file appears once, under its current path, with the old copy and the new one side by
  // side.
  for (const auto& [was, now] : diff.changed) {
    changed.push_back({{"path", text::ToUtf8Lossy(now->HandsetPath())}, {"from", CopyJson(*was)}, {"to", CopyJson(*now)}});
    lines += "M " + text::ToUtf8Lossy(now->HandsetPath()) + "  (" + CopyText(*was) + " -> " + CopyText(*now) + ")\n";
  }
  for (const CatalogueRecord* record : diff.removed) {
    removed.push_back(CopyJson(*record));
    lines += "- " + text::ToUtf8Lossy(record->HandsetPath()) + "  (" + CopyText(*record) + ")\n";
  }
  const std::string summary = std::to_string(diff.added.size()) + " added, " + std::to_string(diff.changed.size()) +
                              " changed, " + std::to_string(diff.removed.size()) + " removed, from " + from +
                              " to the current backup";
  // `lines` is empty or ends with a line break, so the summary follows on a line of its own.
  context.Print({{"from", from},
                 {"fromUtc", when == 0.0 ? nlohmann::json() : nlohmann::json(time::FormatOleDateIso8601(when))},
                 {"added", added},
                 {"changed", changed},
                 {"removed", removed}},
                lines + summary);
  return kExitSuccess;
}

}  // namespace

void AddDiffCommands(CLI::App& app, AppContext& context) {
  auto options = std::make_shared<DiffOptions>();
  auto* diff = app.add_subcommand("diff", "What changed in the backup: the files added, changed and removed since an earlier state");
  auto* asOf = diff->add_option("--as-of", options->asOf,
                                "Compare with the backup as it stood at DATE (2026-12-30 is the end of that day, "
                                "2026-12-30 14:05 local time, 2026-12-30T14:05:00Z UTC)")
                   ->type_name("DATE");
  // CLI11 refuses --runs together with --as-of, so at most one of them comes from the command
  // line.
  diff->add_option("--runs", options->runs, "Compare with the backup before the last N backups (default 1: what the last one changed)")
      ->type_name("N")
      ->excludes(asOf);
  diff->footer(
      "Lines: + added, M changed (size, checksum or time), - removed, each with the copy's size and time.\n"
      "A file's copy counts from the end of the backup that fetched it, and a file that left the handset\n"
      "is gone from the end of the backup that removed its copy (as the run log names it).");
  diff->callback([&context, options] { context.action = [&context, options] { return Diff(context, *options); }; });
}

}  // namespace dab::app
