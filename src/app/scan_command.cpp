// dabackup scan [--drives LETTERS]: compares the handset with its copy on this computer and
// shows what a backup would do, without changing anything.

#include <unistd.h>

#include <cctype>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/exclusion_options.h"
#include "app/exit_codes.h"
#include "app/progress_display.h"
#include "app/scan_listing.h"
#include "app/session_view.h"
#include "app/stop_signals.h"
#include "platform/base/com_ptr.h"

namespace dab::app {
namespace {

constexpr LONG kErrorDirectory = 267;  // ERROR_DIRECTORY: a file stands where a folder belongs

// The values of one scan command line. AddScanCommands binds the command-line options to these
// fields, and Scan reads them once the engine is connected.
struct ScanOptions {
  std::string handset;
  std::string drives;  // empty: the drives whose backup choice is on
  ExclusionOptions exclusions;
  bool list = false;  // --list, or --verbose: every file with what a backup would do
};

// Why a scan stopped, with the folder it concerns.
std::string ScanStopText(LONG result, const nlohmann::json& session) {
  const std::string data = DataFolder(session).string();
  switch (result) {
    case kResultLockViolation:
      return "another dabackup run" + DataFolderHolderText(session) + " holds the data folder " + data +
             " (33); try again when it has finished";
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_ACCESS_DENIED:
    case kErrorDirectory:
      return "cannot use the data folder " + data + ": " + CodeText(result) + " (" + std::to_string(result) +
             "); choose another with 'dabackup config set data-path DIR' or check its permissions";
    case ERROR_NOT_CONNECTED:
      return "the handset is not connected (2250): the link went down; connect it and scan again";
    default:
      return "the scan stopped: " + CodeText(result) + " (" + std::to_string(result) + ")";
  }
}

// A data folder that cannot be used counts as a settings error here, while ExitCodeOfResult would
// call it a plain failure. For example 267 gives kExitSettings, and 2250 still goes on to
// kExitHandsetUnreachable.
int ExitCodeOfScan(LONG result) {
  switch (result) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_ACCESS_DENIED:
    case kErrorDirectory:
      return kExitSettings;
    default:
      return ExitCodeOfResult(result);
  }
}

// Runs one scan on a connected engine and reports it. Session, drives and exclusions are settled
// before ScanDevice, and the first of them to return a nonzero exit code ends the command. Result
// 1, a cancelled scan, still prints what was found, with the reason, and then exits with
// kExitFailed.
int Scan(const AppContext& context, ISimpleBackupProcess& engine, const ScanOptions& options, ProgressDisplay& progress) {
  nlohmann::json session;
  if (int rc = DescribeSessionWithDataPath(context, engine, &session)) return rc;
  std::u16string drives;
  if (int rc = ChooseDrives(context, engine, options.drives, &drives)) return rc;
  if (int rc = ApplyExclusions(context, engine, options.exclusions, "scan")) return rc;
  LONG result = 0;
  engine.ScanDevice(&result, drives.c_str());
  // The progress display is finished before results or errors are printed, so that the two do not
  // mix on a terminal.
  progress.Finish();
  std::string error;
  // The session is read again because the first description dates from before the scan; the
  // counts, sizes and lock holder shown below must be those the scan left.
  if (!DescribeSession(engine, &session, &error)) return context.Fail(kExitFailed, error);
  // A scan that could not start says why in one line, as a backup does, and shows no counts.
  if (result != 0 && result != 1) return context.Fail(ExitCodeOfScan(result), ScanStopText(result, session));
  // Gathered before anything is printed, so a failure to read the problems ends the command
  // without a result on standard output. The summary also needs their number.
  std::vector<std::string> problems;
  if (!ScanProblems(engine, &problems, &error)) return context.Fail(kExitFailed, error);
  if (context.json) {
    if (!WriteScanJson([](std::string_view text) { std::cout << text; }, engine, session, result, &error))
      return context.Fail(kExitFailed, error);
    std::cout << '\n';
  } else {
    // --quiet wins over both --list and --verbose. The listing comes first, so the summary stays
    // at the end of the output.
    if ((options.list || context.verbose) && !context.quiet &&
        !WriteScanListing([](std::string_view text) { std::cout << text; }, engine, session, &error))
      return context.Fail(kExitFailed, error);
    context.Print(nullptr, ScanSummary(session, result, problems.size()));
  }
  // Problems are reported for both output forms and do not change the exit status: it depends on
  // the result alone.
  for (const std::string& problem : problems) context.Problem(problem);
  if (result == 1) return kExitFailed;  // cancelled: a stop signal gives the exit status
  return ExitCodeOfResult(result);
}

}  // namespace

// Parsing only fills the options and stores context.action; the handset and engine are first
// touched when that action runs. The action refers to the context, so the context must outlive it.
void AddScanCommands(CLI::App& app, AppContext& context) {
  // The parser keeps references to these fields after this function has returned. The callback and
  // the action each hold a shared pointer, which keeps the fields alive until the scan is done.
  auto options = std::make_shared<ScanOptions>();
  auto* scan = app.add_subcommand("scan", "Compare the handset with its copy on this computer; nothing is changed");
  scan->add_option("--drives", options->drives, "The drive letters to scan, such as CD (default: the drives backed up)")
      ->type_name("LETTERS")
      ->check([](const std::string& text) {
        // An empty string accepts the value, any other text is the error shown. Lower case passes,
        // since ChooseDrives makes it upper case; "C:" is refused for its colon. The cast is
        // needed because isalpha is undefined for negative char values.
        for (char c : text)
          if (!std::isalpha(static_cast<unsigned char>(c))) return std::string("drive letters only, such as CD");
        return std::string();
      });
  scan->add_option("--handset", options->handset, "The handset folder (default: $DABACKUP_HANDSET)")->type_name("DIR");
  AddExclusionOptions(*scan, options->exclusions);
  scan->add_flag("--if-present", context.ifPresent,
               "When the handset is not there (not connected, not mounted), do nothing and exit 0, silently: "
               "for scheduled runs");
  scan->add_flag("-l,--list", options->list,
                 "List every file and empty folder a backup would copy, archive, remove, create or delete, with its "
                 "size (also with --verbose)");
  scan->footer("Files the scan cannot take are listed on standard error; the exit status stays 0.");
  scan->callback([&context, options] {
    context.action = [&context, options] {
      // Declared first and so destroyed last: stop signals stay covered until the engine call has
      // returned and the display is released.
      StopSignals stopSignals;
      auto progress = ComPtr<ProgressDisplay>::Adopt(
          new ProgressDisplay(ProgressDisplay::ModeFor(context, ::isatty(STDERR_FILENO) != 0), false));
      return WithConnectedEngine(context, options->handset, progress.Get(), [&](ISimpleBackupProcess& engine) {
        return Scan(context, engine, *options, *progress.Get());
      });
    };
  });
}

}  // namespace dab::app
