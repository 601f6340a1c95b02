/*
 * Defines the exclusion options and passes what they hold to the backup engine. The engine library
 * is reached through two functions looked up by name in its COM server, one that appends a list
 * and one that visits the entries that can match nothing. ApplyExclusions ties them together: it
 * appends the files, then the single patterns, and only then asks for the problems, each of which
 * carries the name of its list. That name decides the outcome, since a bad --exclude ends the
 * command and a bad line in another list gives a warning.
 */
#include "app/exclusion_options.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include <nlohmann/json.hpp>

#include "app/exit_codes.h"
#include "interfaces/exclusion_exports.h"
#include "platform/base/text.h"
#include "platform/com/com_runtime.h"
#include "platform/files/pc_files.h"

namespace dab::app {
namespace {

// A PC path as a person reads it: the host path it maps to.
std::string ShownList(const std::string& list) {
  if (list == kCommandLineList) return list;
  std::filesystem::path host;
  if (files::MapToHost(text::FromUtf8(list), &host) == ERROR_SUCCESS) return host.string();
  return list;
}

}  // namespace

void AddExclusionOptions(CLI::App& command, ExclusionOptions& options) {
  // Without allow_extra_args(false) an option that fills a vector would also take the arguments
  // after its first value; this way each --exclude takes one pattern.
  command
      .add_option("--exclude", options.patterns,
                  "Leave out what PATTERN names (repeatable): a folder C:\\Music\\, a file C:\\a.txt, a name "
                  "*.mp3 in every folder, a path with wildcards D:\\Photos\\*.jpg")
      ->type_name("PATTERN")
      ->allow_extra_args(false);
  command
      .add_option("--exclude-file", options.files,
                  "Leave out what the lines of FILE name (repeatable), one pattern a line, '#' for comments")
      ->type_name("FILE")
      ->allow_extra_args(false);
}

bool AppendExclusions(ISimpleBackupProcess& engine, std::u16string_view list, std::string_view content, std::string* error) {
  void* function = nullptr;
  if (FAILED(CoGetServerExport(CLSID_CQDBKSimpleBackupProcess, kAppendExclusionsExport, &function))) {
    *error = "the engine library takes no exclusions of its caller: " + com::LastErrorText();
    return false;
  }
  // A view need not end in a zero, so the name is copied to get a terminated string; the content
  // goes with its length and needs no terminator.
  const std::u16string name(list);
  if (FAILED(reinterpret_cast<DabackupAppendExclusionsFn>(function)(
          &engine, name.c_str(), reinterpret_cast<const BYTE*>(content.data()), content.size()))) {
    *error = "the engine did not take the exclusions of " + text::ToUtf8Lossy(list);
    return false;
  }
  return true;
}

bool ExclusionProblems(ISimpleBackupProcess& engine, std::vector<ExclusionLineProblem>* problems, std::string* error) {
  void* function = nullptr;
  if (FAILED(CoGetServerExport(CLSID_CQDBKSimpleBackupProcess, kVisitExclusionProblemsExport, &function))) {
    *error = "the engine library cannot check its exclusion lists: " + com::LastErrorText();
    return false;
  }
  // The visitor appends, so entries of an earlier call are dropped first.
  problems->clear();
  // Captures nothing, so that it converts to a plain function pointer; the vector reaches it
  // through `context` instead.
  auto visit = [](void* context, const char* json, std::size_t length) -> HRESULT {
    // Parsed without exceptions: text that is no JSON gives a discarded value, answered with
    // E_FAIL, so a parse error is not thrown through the library's call.
    const nlohmann::json problem = nlohmann::json::parse(std::string_view(json, length), nullptr, false);
    if (problem.is_discarded()) return E_FAIL;
    static_cast<std::vector<ExclusionLineProblem>*>(context)->push_back(
        {ShownList(problem.value("list", "")), problem.value("line", std::size_t{0}), problem.value("entry", ""),
         problem.value("reason", "")});
    return S_OK;
  };
  if (FAILED(reinterpret_cast<DabackupVisitExclusionProblemsFn>(function)(&engine, visit, problems))) {
    *error = "the engine library described its exclusion lists in a form this program cannot read";
    return false;
  }
  return true;
}

int ApplyExclusions(const AppContext& context, ISimpleBackupProcess& engine, const ExclusionOptions& options,
                    std::string_view command) {
  std::string error;
  for (const std::string& file : options.files) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
      std::error_code code;
      // The stream does not say why it failed, so the message is chosen by whether the file
      // exists.
      const bool exists = std::filesystem::exists(file, code);
      return context.Fail(kExitUsage, "--exclude-file: cannot read " + file + ": " +
                                          (exists ? "permission denied" : "no such file"));
    }
    const std::string content{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Made absolute and normalised first: lists/../own.txt in the folder /w becomes /w/own.txt.
    // The resulting PC path names the list, and ShownList maps it back for the warnings.
    const std::u16string list = files::HostToPcPath(std::filesystem::absolute(file).lexically_normal());
    if (!AppendExclusions(engine, list, content, &error)) return context.Fail(kExitFailed, error);
  }
  for (const std::string& pattern : options.patterns)
    if (!AppendExclusions(engine, text::U16(kCommandLineList), pattern, &error)) return context.Fail(kExitFailed, error);
  std::vector<ExclusionLineProblem> problems;
  if (!ExclusionProblems(engine, &problems, &error)) return context.Fail(kExitFailed, error);
  for (const ExclusionLineProblem& problem : problems) {
    if (problem.list == kCommandLineList)
      return context.Fail(kExitUsage, "--exclude '" + problem.entry + "' can match nothing: " + problem.reason +
                                          "\nRun 'dabackup " + std::string(command) + " --help' for the patterns.");
    context.Problem("warning: " + problem.list + ":" + std::to_string(problem.line) + ": '" + problem.entry +
                    "' can match nothing, so it excludes nothing: " + problem.reason);
  }
  return kExitSuccess;
}

}  // namespace dab::app
