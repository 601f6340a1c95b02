// dabackup registry export|import: the registry as .reg text, for people to read and edit.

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

struct ExportOptions {
  std::string file;  // empty: standard output
  std::string key;   // empty: every hive
};

struct ImportOptions {
  std::string file;  // "-": standard input
};

int Export(const AppContext& context, const ExportOptions& options) {
  std::string text;
  std::string error;
  if (LONG rc = reg::ExportRegText(&text, text::FromUtf8(options.key), &error); rc != ERROR_SUCCESS) {
    if (reg::IsRegistryFailure(rc)) return context.RegistryFailure(rc, error);
    return context.Fail(kExitFailed, error);
  }
  if (options.file.empty()) {
    std::cout << text << std::flush;
    return std::cout ? kExitSuccess : context.Fail(kExitFailed, "cannot write the export to standard output");
  }
  std::ofstream out(options.file, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) return context.Fail(kExitFailed, "cannot write " + options.file + ": " + std::strerror(errno));
  context.Print({{"exported", options.file}, {"bytes", text.size()}}, {});
  return kExitSuccess;
}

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
  if (rc == ERROR_INVALID_DATA) {
    return context.Fail(kExitFailed, options.file + ": " + error + "; nothing was imported");
  }
  if (rc != ERROR_SUCCESS) return context.RegistryFailure(rc, "cannot import " + options.file);
  context.Print({{"imported", options.file}}, {});
  return kExitSuccess;
}

}  // namespace

void AddRegistryCommands(CLI::App& app, AppContext& context) {
  auto* registry = app.add_subcommand("registry", "Export or import the registry as .reg text");
  registry->require_subcommand(1);

  auto exportOptions = std::make_shared<ExportOptions>();
  auto* exportCommand = registry->add_subcommand(
      "export", "Write the registry (every hive, or one key's tree) as .reg text to FILE or standard output");
  exportCommand->add_option("FILE", exportOptions->file, "The file to write (default: standard output)");
  exportCommand->add_option("--key", exportOptions->key, "Only this key's tree, e.g. HKEY_CURRENT_USER\\SOFTWARE")
      ->type_name("KEY");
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
