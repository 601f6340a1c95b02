// dabackup backup [--drives LETTERS] [--retry] [--no-progress]: backs the handset up to this
// computer: scans the chosen drives, runs the backup, reports (and with --retry retries once)
// the files that failed, on standard error.

#include <unistd.h>

#include <cctype>
#include <iostream>
#include <memory>
#include <string>

#include "app/backup_session.h"
#include "app/commands.h"
#include "app/exclusion_options.h"
#include "app/exit_codes.h"
#include "app/progress_display.h"
#include "app/session_view.h"
#include "app/stop_signals.h"
#include "platform/base/com_object.h"
#include "platform/base/com_ptr.h"
#include "platform/base/text.h"
#include "platform/base/ui_hooks.h"

namespace dab::app {
namespace {

struct BackupOptions {
  std::string handset;
  std::string drives;  // empty: the drives whose backup choice is on
  bool noProgress = false;
  bool retry = false;
  ExclusionOptions exclusions;
};

// Runs one backup on an engine that is already connected and prints its outcome. The exit code
// comes from RunBackupSession unless the exclusions fail first, in which case no session is begun.
int Backup(const AppContext& context, ISimpleBackupProcess& engine, const BackupOptions& options,
           ProgressDisplay& progress) {
  if (int rc = ApplyExclusions(context, engine, options.exclusions, "backup")) return rc;
  BackupReport report;
  BackupRequest request{options.drives, options.retry};
  request.json = context.json;
  // RunBackupSession calls this between the scan and the run, when the copy list is known but
  // nothing has been copied yet. The captured references are good because the call happens before
  // RunBackupSession returns.
  if (progress.Showing()) request.scanned = [&](const nlohmann::json&) { progress.ExpectCopies(engine); };
  const int exitCode = RunBackupSession(context, engine, request, &report);
  progress.Finish();
  if (!report.started) return exitCode;  // it could not start, and said why
  if (context.json) {
    // The report is written in pieces, the spooled scan lists among them, so they need not be
    // joined into one string first. WriteJson adds no newline.
    report.WriteJson([](std::string_view text) { std::cout << text; });
    std::cout << '\n';
  } else {
    // The null is never printed, since this branch runs only without JSON.
    context.Print(nullptr, report.text);
  }
  // If the run stopped early, the reason is the last of these lines.
  for (const std::string& problem : report.problems) context.Problem(problem);
  return exitCode;
}

}  // namespace

void AddBackupCommands(CLI::App& app, AppContext& context) {
  // Shared because the parser fills these fields after this function has returned; the callback's
  // copy of the pointer keeps them alive until then, and the action's copy while the command runs.
  auto options = std::make_shared<BackupOptions>();
  auto* backup = app.add_subcommand("backup", "Back the handset up to this computer");
  backup->add_option("--drives", options->drives, "The drive letters to back up, such as CD (default: the drives chosen with 'dabackup drives set')")
      ->type_name("LETTERS")
      ->check([](const std::string& text) {
        // The cast matters: isalpha is undefined for negative char values, which bytes of
        // non-ASCII text can be. "CD" passes, "C:" is refused; an empty result means the value is
        // accepted.
        for (char c : text)
          if (!std::isalpha(static_cast<unsigned char>(c))) return std::string("drive letters only, such as CD");
        return std::string();
      });
  backup->add_option("--handset", options->handset,
                     "The handset folder, or ncp://HOST:PORT[?utc-offset=+HH:MM] for a handset on a cable linked "
                     "through plptools' ncpd (default: $DABACKUP_HANDSET)")
      ->type_name("DIR|ncp://...");
  AddExclusionOptions(*backup, options->exclusions);
  backup->add_flag("--if-present", context.ifPresent,
               "When the handset is not there (not connected, not mounted), do nothing and exit 0, silently: "
               "for scheduled runs");
  backup->add_flag("--no-progress", options->noProgress, "Show no progress while the backup runs");
  backup->add_flag("--retry", options->retry, "Try every file that failed once more before reporting it");
  backup->footer(
      "Ctrl-C, SIGTERM or SIGHUP stops the backup cleanly (exit status 128 + the signal): nothing is left "
      "half-written, and the next backup goes on. A second one stops at once.\n"
      "Files that could not be backed up are listed on standard error (exit status 23).");
  backup->callback([&context, options] {
    context.action = [&context, options] {
      StopSignals stopSignals;
      // Tests standard error, so sending the results on standard output to a file or pipe does not
      // change the progress mode.
      const bool terminal = ::isatty(STDERR_FILENO) != 0;
      auto progress = ComPtr<ProgressDisplay>::Adopt(
          new ProgressDisplay(ProgressDisplay::ModeFor(context, terminal, options->noProgress), context.verbose));
      // The engine's notices ("The file (...) could not be archived") are warning lines here.
      ui::MessageBoxHandler previous = ui::SetMessageBoxHandler([&](std::u16string_view text, std::u16string_view, unsigned) {
        // Clears the progress line first so that the warning does not run into it.
        progress->ClearLine();
        std::cerr << "dabackup: warning: " << Utf8(text) << '\n';
        // Answers at once, so a notice never holds up an unattended run.
        return ui::IDOK;
      });
      const int exitCode = WithConnectedEngine(context, options->handset, static_cast<IBackupProgress*>(progress.Get()),
                                               [&](ISimpleBackupProcess& engine) {
                                                 return Backup(context, engine, *options, *progress.Get());
                                               });
      // The handler refers to the local `progress`, so it must be replaced before this action
      // returns; it stays in place until the engine work is over so that late notices are still
      // shown.
      ui::SetMessageBoxHandler(std::move(previous));
      return exitCode;
    };
  });
}

}  // namespace dab::app
