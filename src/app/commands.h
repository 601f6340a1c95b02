#pragma once
// The command groups of dabackup. Each adds its subcommands to the application and, when one of
// them is chosen, sets the context's action.

#include <CLI/CLI.hpp>

#include "app/app_context.h"

namespace dab::app {

// --help, --version, --home, --json.
void AddGlobalOptions(CLI::App& app, AppContext& context);
// registry export, registry import.
void AddRegistryCommands(CLI::App& app, AppContext& context);

// Parses the command line, applies the global options and runs the chosen command; returns
// the exit code.
int Run(CLI::App& app, AppContext& context, int argc, char** argv);

}  // namespace dab::app
