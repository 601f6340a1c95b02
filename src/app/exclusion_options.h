#pragma once
// Exclusions of a person's own for scan and backup: --exclude PATTERN and --exclude-file FILE
// (both repeatable), added to the engine's exclusion list after the program's list and the
// person's list for the device, which the engine reads itself. Every entry of those lists that
// can match nothing is reported with its list and line.

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "app/app_context.h"
#include "interfaces/simple_backup_process.h"

namespace dab::app {

struct ExclusionOptions {
  std::vector<std::string> patterns;  // --exclude
  std::vector<std::string> files;     // --exclude-file
};

void AddExclusionOptions(CLI::App& command, ExclusionOptions& options);

// Hands the options' patterns to the engine (before its scan) and reports the entries that can
// match nothing: a warning for a list's line, a command-line error (kExitUsage) for an
// --exclude (which names `command` for its help). kExitSuccess, or the failure reported.
int ApplyExclusions(const AppContext& context, ISimpleBackupProcess& engine, const ExclusionOptions& options,
                    std::string_view command);

// One entry that can match nothing, as the engine describes it.
struct ExclusionLineProblem {
  std::string list;  // the list as a person reads it (a host path), or "--exclude"
  std::size_t line = 0;
  std::string entry;
  std::string reason;
};
// The engine's list of them. False (with *error) when the engine library cannot give it.
bool ExclusionProblems(ISimpleBackupProcess& engine, std::vector<ExclusionLineProblem>* problems, std::string* error);
// Appends the lines of `content` to the engine's exclusion list as the list `list`.
bool AppendExclusions(ISimpleBackupProcess& engine, std::u16string_view list, std::string_view content, std::string* error);

inline constexpr char kCommandLineList[] = "--exclude";

}  // namespace dab::app
