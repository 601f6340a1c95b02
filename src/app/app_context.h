#pragma once
// What every command of dabackup shares: the global options, the command chosen on the command
// line, and the way results and errors are printed.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/base/win_types.h"

namespace dab::app {

struct AppContext {
  std::filesystem::path home;  // --home; empty: the environment decides
  std::string device;          // --device NAME: this command's handset; empty: the Device setting
  bool json = false;           // --json: results as JSON on standard output
  bool quiet = false;          // --quiet: only problems (on standard error), no results or progress
  bool verbose = false;        // --verbose: progress lines also without a terminal, one per file
  std::string traceFile;       // --trace FILE: the engine's trace events as JSON lines
  int traceLevel = 4;          // --trace-level N: 2 whole operations, 3 steps, 4 every detail
  bool utc = false;            // --in-utc: times in UTC rather than local time
  bool ifPresent = false;      // --if-present (scan, backup): a handset that is not there is no error

  // The command to run, set by the command's parser callback and run once the whole command
  // line has been read (so that global options given after the command count too).
  std::function<int()> action;
  // The message of the last Fail: a command that runs other commands' steps (the demo) reports
  // which step failed and why.
  mutable std::string lastFailure;

  // Prints a result: `data` as one line of JSON with --json, otherwise `text` (when not empty
  // and not --quiet).
  void Print(const nlohmann::json& data, std::string_view text) const;
  // Prints "dabackup: message" on standard error: a problem the command reports and goes on
  // with (a file that was not backed up), also with --json and --quiet.
  void Problem(std::string_view message) const;
  // Prints "dabackup: message" on standard error (and {"error": ...} with --json) and returns
  // `exitCode`.
  int Fail(int exitCode, std::string_view message) const;
  // Reports a failed registry call: the database's own failure (kExitRegistry, with what to do
  // about it) or the operation's (kExitFailed, "doing: reason").
  int RegistryFailure(LONG code, std::string_view doing) const;
  // Opens the registry database: kExitSuccess, or its failure reported as RegistryFailure does.
  // The commands that read settings call it first, since the settings code takes a registry that
  // cannot be read for one without settings.
  int CheckRegistry() const;
};

}  // namespace dab::app
