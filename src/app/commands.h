#pragma once
// The command groups of dabackup. Each adds its subcommands to the application and, when one of
// them is chosen, sets the context's action.

#include <CLI/CLI.hpp>

#include <filesystem>
#include <functional>
#include <string>

#include "app/app_context.h"
#include "interfaces/device_link.h"
#include "interfaces/simple_backup_process.h"
#include "platform/base/com_ptr.h"

namespace dab::app {

// --help, --version, --home, --device, --json, --quiet, --verbose, --trace, --trace-level.
void AddGlobalOptions(CLI::App& app, AppContext& context);
// registry export, registry import.
void AddRegistryCommands(CLI::App& app, AppContext& context);
// catalogue list, catalogue history.
void AddCatalogueCommands(CLI::App& app, AppContext& context);
// config show, config set device|data-path|archive-levels VALUE.
void AddConfigCommands(CLI::App& app, AppContext& context);
// exclusions show, exclusions add|remove PATTERN...
void AddExclusionsCommands(CLI::App& app, AppContext& context);
// drives [--handset DIR], drives set LETTER on|off.
void AddDrivesCommands(CLI::App& app, AppContext& context);
// scan [--drives LETTERS] [--handset DIR].
void AddScanCommands(CLI::App& app, AppContext& context);
// backup [--drives LETTERS] [--handset DIR] [--no-progress] [--retry].
void AddBackupCommands(CLI::App& app, AppContext& context);

// restore PATTERN... [--level N] (--to DIR | --to-handset) [--overwrite] [--dry-run].
void AddRestoreCommands(CLI::App& app, AppContext& context);
// verify [--level N].
void AddVerifyCommands(CLI::App& app, AppContext& context);
// prune [--dry-run] [--drive-folders] [--handset DIR].
void AddPruneCommands(CLI::App& app, AppContext& context);
// log.
void AddLogCommands(CLI::App& app, AppContext& context);
// diff [--as-of DATE | --runs N].
void AddDiffCommands(CLI::App& app, AppContext& context);

// register, unregister.
void AddRegisterCommands(CLI::App& app, AppContext& context);
// demo [--keep DIR] [--sample DIR].
void AddDemoCommands(CLI::App& app, AppContext& context);
// completion bash, and the hidden man-page: both made from `app` as it stands when they run, so
// that every command added to it appears.
void AddManualCommands(CLI::App& app, AppContext& context);

// For the commands that talk to a handset: runs `work` with an engine connected to the folder
// handset `handsetFolder` (empty: the one DABACKUP_HANDSET names) and returns its exit code;
// reports a handset or an engine that cannot be reached itself. `progress` (may be null) is the
// engine's progress sink.
// A handset that is not reachable (its folder missing or without drives: not connected, not
// mounted) is kExitHandsetUnreachable; a handset.ini with an error is kExitSettings.
int WithConnectedEngine(const AppContext& context, const std::string& handsetFolder, IUnknown* progress,
                        const std::function<int(ISimpleBackupProcess& engine)>& work);
// The handset folder of the engine WithConnectedEngine is running `work` with (absolute), else
// empty.
std::filesystem::path ConnectedHandsetFolder();

// For the commands that write to the handset or ask it for its drives without an engine (the
// tools): runs `work` with the device link of the folder handset, created by class id.
int WithDeviceLink(const AppContext& context, const std::string& handsetFolder,
                   const std::function<int(const ComPtr<IDeviceLink>& link)>& work);
// True when a handset folder is named (the option given, or DABACKUP_HANDSET set).
bool HandsetNamed(const std::string& handsetFolder);

// Parses the command line, applies the global options and runs the chosen command; returns
// the exit code.
int Run(CLI::App& app, AppContext& context, int argc, char** argv);

}  // namespace dab::app
