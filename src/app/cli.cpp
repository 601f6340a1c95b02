// The parts of the command line that every command shares.

#include <stdlib.h>

#include <exception>
#include <iostream>

#include "app/commands.h"
#include "app/exit_codes.h"
#include "trace/json_trace_server.h"
#include "trace/trace_server_registration.h"
#include "platform/registry/home.h"

#ifndef DABACKUP_VERSION
#define DABACKUP_VERSION "unknown"
#endif

namespace dab::app {

// Shown at the top of 'dabackup --help': the road a new user takes.
constexpr const char* kGettingStarted =
    "dabackup: back up an EPOC handset to this computer\n"
    "\n"
    "A backup copies the handset's files below DATA/Backup, keeps older copies in DATA/Archive1,\n"
    "Archive2, ... and records every copy in a catalogue. A handset here is a folder with one\n"
    "sub-folder per drive (C, D, ...); see examples/handset.\n"
    "\n"
    "Getting started:\n"
    "  dabackup demo                                   see a backup, a change and a second backup\n"
    "  dabackup config set data-path ~/phone-backup    where this handset's copies go\n"
    "  dabackup drives --handset ~/phone               the handset's drives and which are backed up\n"
    "  dabackup scan --handset ~/phone                 what a backup would do; changes nothing\n"
    "  dabackup backup --handset ~/phone               back up (run it again: only changes move)\n"
    "  dabackup catalogue history 'C:\\Documents\\a.doc' the stored copies of one handset file\n"
    "\n"
    "Settings live in the registry database of the home folder (--home); 'dabackup registry export'\n"
    "shows them as .reg text.";

void AddGlobalOptions(CLI::App& app, AppContext& context) {
  app.description(kGettingStarted);
  app.set_version_flag("--version", std::string("dabackup ") + DABACKUP_VERSION, "Show the version and exit");
  app.add_option("--home", context.home,
                 "The dabackup home folder, which holds the registry (default: $DABACKUP_HOME, else "
                 "$XDG_CONFIG_HOME/dabackup, else ~/.config/dabackup)")
      ->type_name("DIR");
  app.add_flag("--json", context.json, "Print results as JSON, for scripts");
  app.add_option("--trace", context.traceFile,
                 "Record the engine's trace events in FILE, one JSON object a line (appended)")
      ->type_name("FILE");
  app.add_option("--trace-level", context.traceLevel,
                 "How much --trace records: 2 whole operations, 3 also connection and single-file steps, "
                 "4 every detail (default)")
      ->type_name("N")
      ->check(CLI::Range(0, 4));
  app.footer(kExitCodesHelp);
  app.require_subcommand(1);
  app.fallthrough();  // global options may follow the command too
}

int Run(CLI::App& app, AppContext& context, int argc, char** argv) {
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& help) {
    return app.exit(help);
  } catch (const CLI::CallForAllHelp& help) {
    return app.exit(help);
  } catch (const CLI::CallForVersion& version) {
    return app.exit(version);
  } catch (const CLI::ParseError& error) {
    std::cerr << "dabackup: " << error.what() << "\nRun 'dabackup --help' for more information.\n";
    return kExitUsage;
  }

  if (!context.home.empty()) {
    SetHomeFolder(context.home);
    // Libraries and processes that this one starts find the same home.
    ::setenv("DABACKUP_HOME", HomeFolder().c_str(), 1);
  }
  if (!context.action) return context.Fail(kExitUsage, "no command given; run 'dabackup --help'");
  // The engine's trace client looks for a trace server in the running-object table when the
  // engine is created; this one lives until the command is done.
  TraceServerRegistration traceServer;
  if (!context.traceFile.empty()) {
    std::string error;
    if (FAILED(StartJsonTraceServer(context.traceFile, context.traceLevel, &traceServer, &error)))
      return context.Fail(kExitFailed, "cannot record the trace in " + context.traceFile + ": " + error);
  }
  try {
    return context.action();
  } catch (const std::exception& error) {
    return context.Fail(kExitFailed, error.what());
  }
}

}  // namespace dab::app
