// dabackup exclusions show | add PATTERN... | remove PATTERN...: the person's own exclusion list
// of the current handset, which every scan and backup of it reads.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/component_client.h"
#include "app/exclusion_options.h"
#include "app/exit_codes.h"
#include "engine/settings/settings.h"
#include "platform/base/text.h"

namespace dab::app {
namespace {

struct ExcludeOptions {
  std::vector<std::string> patterns;
};

// The file depends on the DeviceName in the stored settings, so the callers check the registry
// first.
std::filesystem::path OwnListFile() {
  engine::EngineSettings state;
  engine::LoadSettings(state);
  return std::filesystem::path(text::ToUtf8Lossy(engine::UserExclusionFilePath(state.DeviceName)));
}

std::vector<std::string> ReadLines(const std::filesystem::path& file) {
  std::vector<std::string> lines;
  std::ifstream in(file, std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    // Lists edited by hand may have Windows line ends; the CR is dropped so that a line equals the
    // pattern as typed for remove.
    if (line.ends_with('\r')) line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// Writes the list whole through a temporary beside it, so that a run never reads half of it.
int WriteLines(const AppContext& context, const std::filesystem::path& file, const std::vector<std::string>& lines) {
  std::error_code error;
  std::filesystem::create_directories(file.parent_path(), error);
  // In the same folder as the list, so that the rename stays within one file system and replaces
  // the list in one step.
  const std::filesystem::path temporary = file.string() + ".new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    for (const std::string& line : lines) out << line << '\n';
    // Catches a failed open as well, since the stream then stays in its failed state. The block
    // ends before the rename, which closes the file first.
    if (!out.flush()) return context.Fail(kExitFailed, "cannot write " + temporary.string());
  }
  std::filesystem::rename(temporary, file, error);
  if (error) return context.Fail(kExitFailed, "cannot write " + file.string() + ": " + error.message());
  return kExitSuccess;
}

// The patterns' problems as the engine sees them (an engine made for the check alone).
int CheckPatterns(const AppContext& context, const std::vector<std::string>& patterns) {
  std::string why;
  if (!RegisterMissingComponents(&why, context.quiet)) return context.Fail(kExitFailed, why);
  int exitCode = kExitSuccess;
  {
    // Declared in an inner block so that the engine is released before FreeUnusedComponents runs.
    ComPtr<ISimpleBackupProcess> engine;
    if (FAILED(CreateEngine(&engine, &why))) return context.Fail(kExitFailed, why);
    std::vector<ExclusionLineProblem> problems;
    for (const std::string& pattern : patterns)
      if (!AppendExclusions(*engine.Get(), text::U16(kCommandLineList), pattern, &why)) return context.Fail(kExitFailed, why);
    if (!ExclusionProblems(*engine.Get(), &problems, &why)) return context.Fail(kExitFailed, why);
    // The problems may include entries of other lists, which do not count here; of the given
    // patterns only the first bad one is reported.
    for (const ExclusionLineProblem& problem : problems)
      if (problem.list == kCommandLineList && exitCode == kExitSuccess)
        exitCode = context.Fail(kExitUsage, "'" + problem.entry + "' can match nothing: " + problem.reason +
                                                "\nRun 'dabackup exclusions add --help' for the patterns.");
  }
  FreeUnusedComponents();
  return exitCode;
}

int ShowList(const AppContext& context) {
  if (int rc = context.CheckRegistry()) return rc;
  const std::filesystem::path file = OwnListFile();
  const std::vector<std::string> lines = ReadLines(file);
  std::string text = "exclusions of this handset: " + file.string();
  std::vector<std::string> patterns;
  for (const std::string& line : lines) {
    // Blank lines and comments, also indented ones such as "  # music", are left out of the view
    // but stay in the file.
    const std::size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos || line[first] == '#') continue;
    patterns.push_back(line);
    text += "\n  " + line;
  }
  if (patterns.empty()) text += "\n  (none: 'dabackup exclusions add PATTERN' adds one)";
  context.Print({{"file", file.string()}, {"patterns", patterns}}, text);
  return kExitSuccess;
}

// Changes the lines in memory and writes the file once at the end, so comments and blank lines
// survive and a failure on the way leaves the list as it was. Ends by showing the new list.
int Edit(const AppContext& context, const ExcludeOptions& options, bool remove) {
  if (int rc = context.CheckRegistry()) return rc;
  const std::filesystem::path file = OwnListFile();
  std::vector<std::string> lines = ReadLines(file);
  if (remove) {
    for (const std::string& pattern : options.patterns) {
      // Compares the text exactly and removes one line for each pattern given. If `a` is in the
      // list and `b` is not, 'remove a b' fails and `a` stays, since nothing has been written yet.
      const auto found = std::find(lines.begin(), lines.end(), pattern);
      if (found == lines.end())
        return context.Fail(kExitUsage, "'" + pattern + "' is not in " + file.string() + " ('dabackup exclusions show' lists it)");
      lines.erase(found);
    }
  } else {
    // All patterns are checked before one is added, so a single bad one keeps the whole command
    // from changing the file.
    if (int rc = CheckPatterns(context, options.patterns)) return rc;
    // A pattern already in the list is skipped, as is one named twice in the same command, because
    // the search also sees the lines just added.
    for (const std::string& pattern : options.patterns)
      if (std::find(lines.begin(), lines.end(), pattern) == lines.end()) lines.push_back(pattern);
  }
  if (int rc = WriteLines(context, file, lines)) return rc;
  return ShowList(context);
}

}  // namespace

void AddExclusionsCommands(CLI::App& app, AppContext& context) {
  auto* exclusions = app.add_subcommand("exclusions", "Show or change this handset's own exclusion list");
  exclusions->require_subcommand(1);
  exclusions->footer(
      "The list is a text file in the home folder (exclusions/DEVICE.txt), one pattern a line, '#' for comments; "
      "it may be edited by hand. Every scan and backup of the handset reads it. Files already backed up keep "
      "being updated.");
  exclusions->add_subcommand("show", "Show the list's file and its patterns")
      ->callback([&context] { context.action = [&context] { return ShowList(context); }; });
  for (const bool remove : {false, true}) {
    // Made anew in each pass, so that add and remove do not share one list of patterns.
    auto options = std::make_shared<ExcludeOptions>();
    auto* edit = exclusions->add_subcommand(remove ? "remove" : "add",
                                            remove ? "Remove patterns from the list" : "Add patterns to the list");
    edit->add_option("PATTERN", options->patterns,
                     "A folder C:\\Music\\, a file C:\\a.txt, a name *.mp3 in every folder, a path with wildcards "
                     "D:\\Photos\\*.jpg")
        ->required();
    edit->callback([&context, options, remove] {
      context.action = [&context, options, remove] { return Edit(context, *options, remove); };
    });
  }
}

}  // namespace dab::app
