// dabackup registry export|import: the registry as .reg text, for people to read and edit.

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <sstream>

#include "app/commands.h"
#include "app/exit_codes.h"
#include "platform/base/text.h"
#include "platform/registry/registry.h"

namespace dab::app {
namespace {

// Adds the export and import subcommands, which hand the registry over as one whole text held in
// memory. The parser fills an options struct, the subcommand's callback only stores an action in
// the context, and that action later runs Export or Import with the filled options. Export chooses
// between two encodings, while Import passes the raw bytes on and leaves the decoding to
// reg::ImportRegText. Both return an exit code: kExitSuccess, or what the context's failure
// methods give.
struct ExportOptions {
  std::string file;   // empty: standard output
  std::string key;    // empty: every hive
  bool utf8 = false;  // UTF-8 with LF line ends, for reading; otherwise the registry editor's form
};

struct ImportOptions {
  std::string file;  // "-": standard input
};

int Export(const AppContext& context, const ExportOptions& options) {
  std::string text;
  std::string error;
  if (LONG rc = reg::ExportRegText(&text, text::FromUtf8(options.key), &error); rc != ERROR_SUCCESS) {
    // Failures of the registry itself are reported with their code; for other errors the text in
    // `error` is the whole message.
    if (reg::IsRegistryFailure(rc)) return context.RegistryFailure(rc, error);
    return context.Fail(kExitFailed, error);
  }
  // A terminal shows the text to a person; a file or a pipe gets what a registry editor reads.
  const bool readable = options.utf8 || (options.file.empty() && ::isatty(STDOUT_FILENO) != 0);
  // With --utf8 the text goes out as it is, even into a file. Without it, `export` on a terminal
  // is readable, but `export | cat` and `export out.reg` get RegFileBytes.
  const std::string bytes = readable ? text : reg::RegFileBytes(text);
  if (options.file.empty()) {
    // Flushed before the stream is tested, so that a failed write shows in its state. No Print
    // follows, since its output could mix with the export.
    std::cout << bytes << std::flush;
    return std::cout ? kExitSuccess : context.Fail(kExitFailed, "cannot write the export to standard output");
  }
  // Opening empties an existing file, so this comes after the registry was read: a failed read
  // leaves the old file as it was.
  std::ofstream out(options.file, std::ios::binary | std::ios::trunc);
  out << bytes;
  // Closing writes out what is still buffered. The one test after it covers a failed open, write
  // or close.
  out.close();
  if (!out) return context.Fail(kExitFailed, "cannot write " + options.file + ": " + std::strerror(errno));
  context.Print({{"exported", options.file}, {"bytes", bytes.size()}, {"encoding", readable ? "UTF-8" : "UTF-16LE"}}, {});
  return kExitSuccess;
}

// Replaces `text` with the raw bytes, line ends unchanged. Empty input is a success with an empty
// text; a file that cannot be opened gives false.
bool ReadAll(const std::string& file, std::string* text) {
  if (file == "-") {
    text->assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
    return !std::cin.bad();
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  text->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

int Import(const AppContext& context, const ImportOptions& options) {
  std::string text;
  if (!ReadAll(options.file, &text)) {
    return context.Fail(kExitFailed, "cannot read " + options.file + ": " + std::strerror(errno));
  }
  std::string error;
  LONG rc = reg::ImportRegText(text, &error);
  // Here the .reg text itself was refused and `error` says why; other codes are reported as
  // registry failures.
  if (rc == ERROR_INVALID_DATA) {
    return context.Fail(kExitFailed, options.file + ": " + error + "; nothing was imported");
  }
  if (rc != ERROR_SUCCESS) return context.RegistryFailure(rc, "cannot import " + options.file);
  context.Print({{"imported", options.file}}, "imported " + (options.file == "-" ? std::string("standard input") : options.file) +
                                                  " into the registry");
  return kExitSuccess;
}

}  // namespace

void AddRegistryCommands(CLI::App& app, AppContext& context) {
  auto* registry = app.add_subcommand("registry", "Export or import the registry as .reg text");
  registry->require_subcommand(1);

  // Shared, because the parser writes into the options, and the action reads them, after this
  // function has returned. `context` is captured by reference and must outlive the action.
  auto exportOptions = std::make_shared<ExportOptions>();
  auto* exportCommand = registry->add_subcommand(
      "export", "Write the registry (every hive, or one key's tree) as .reg text to FILE or standard output");
  exportCommand->add_option("FILE", exportOptions->file, "The file to write (default: standard output)");
  exportCommand->add_option("--key", exportOptions->key, "Only this key's tree, e.g. HKEY_CURRENT_USER\\SOFTWARE")
      ->type_name("KEY");
  exportCommand->add_flag("--utf8", exportOptions->utf8,
                          "Write UTF-8 text with LF line ends, for reading (a terminal gets it anyway)");
  exportCommand->footer(
      "The export is written as the registry editor writes .reg files: UTF-16LE with a byte order mark and CR LF "
      "line ends, so that regedit (also Wine's) reads it. Import reads that form and UTF-8.");
  exportCommand->callback([&context, exportOptions] {
    context.action = [&context, exportOptions] { return Export(context, *exportOptions); };
  });

  auto importOptions = std::make_shared<ImportOptions>();
  auto* importCommand = registry->add_subcommand(
      "import", "Apply a .reg file to the registry: all of it, or nothing when it has an error");
  importCommand->add_option("FILE", importOptions->file, "The .reg file to read ('-': standard input)")->required();
  importCommand->callback([&context, importOptions] {
    context.action = [&context, importOptions] { return Import(context, *importOptions); };
  });
}

}  // namespace dab::app
