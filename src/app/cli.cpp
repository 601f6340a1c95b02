// The parts of the command line that every command shares.

#include <stdlib.h>

#include <algorithm>
#include <exception>
#include <iostream>
#include <memory>
#include <sstream>
#include <string_view>
#include <vector>

#include "app/commands.h"
#include "app/device_name.h"
#include "app/exit_codes.h"
#include "app/shown_time.h"
#include "app/stop_signals.h"
#include "engine/settings/settings.h"
#include "platform/base/text.h"
#include "trace/json_trace_server.h"
#include "trace/trace_server_registration.h"
#include "platform/registry/home.h"
#include "platform/registry/registry.h"

#ifndef DABACKUP_VERSION
#define DABACKUP_VERSION "unknown"
#endif

namespace dab::app {

// Shown at the top of 'dabackup --help': the road a new user takes.
constexpr const char* kGettingStarted =
    "dabackup: back up an EPOC handset to this computer\n"
    "\n"
    "A backup copies the handset's files below DATA/backup, keeps older copies in\n"
    "DATA/Archive1, Archive2, ... and records every copy in a catalogue. A handset\n"
    "here is a folder with one sub-folder per drive (C, D, ...): a handset folder of\n"
    "your own, or a real handset mounted with plpfuse (drive folders C:, D:, ...).\n"
    "\n"
    "Getting started:\n"
    "  dabackup demo                            a backup, a change, a second backup\n"
    "  dabackup config set data-path ~/backup   where this handset's copies go\n"
    "  dabackup drives --handset ~/phone        the drives and which are backed up\n"
    "  dabackup scan --list --handset ~/phone   what a backup would do (a dry run)\n"
    "  dabackup backup --handset ~/phone        back up (again: only changes move)\n"
    "  dabackup exclusions add '*.mp3'          leave files out of every backup\n"
    "\n"
    "Getting data back and keeping the backup sound:\n"
    "  dabackup catalogue history 'C:\\Documents\\a.doc'   the copies kept of a file\n"
    "  dabackup restore 'C:\\Documents' --to ~/restored    copies back into a folder\n"
    "  dabackup restore 'C:\\' --as-of 2026-12-24 --to ~/x  as it was then\n"
    "  dabackup diff                            what the last backup changed\n"
    "  dabackup verify                          check the copies against the catalogue\n"
    "  dabackup prune                           drop archive levels above those kept\n"
    "  dabackup log                             the backups made, with their results\n"
    "\n"
    "Settings live in the registry database of the home folder (--home);\n"
    "'dabackup registry export' shows them as .reg text.";

namespace {

constexpr std::size_t kHelpWidth = 80;  // columns; a line ends before the last

// `text` with its lines that are too long wrapped at word breaks to fewer than kHelpWidth
// columns, each after `indent` spaces but the first (which starts at column `first`). Its own
// line breaks stay.
std::string Wrapped(const std::string& text, std::size_t indent, std::size_t first) {
  std::string out;
  std::size_t column = first;
  std::istringstream lines(text);
  bool firstLine = true;
  for (std::string line; std::getline(lines, line);) {
    if (!firstLine) {
      out += "\n" + std::string(indent, ' ');
      column = indent;
    }
    firstLine = false;
    // A line that fits stays as it is (a table keeps its columns).
    if (column + line.size() < kHelpWidth) {
      out += line;
      column += line.size();
      continue;
    }
    // Leading spaces of a line (an example) are kept.
    const std::size_t lead = line.find_first_not_of(' ');
    if (lead != std::string::npos && lead > 0) {
      out += line.substr(0, lead);
      column += lead;
    }
    std::istringstream words(line);
    bool firstWord = true;
    for (std::string word; words >> word;) {
      if (!firstWord && column + 1 + word.size() >= kHelpWidth) {
        out += "\n" + std::string(indent, ' ');
        column = indent;
      } else if (!firstWord) {
        out += ' ';
        ++column;
      }
      out += word;
      column += word.size();
      firstWord = false;
    }
  }
  return out;
}

// Help that fits 80 columns, names an option's value without the parser's own notes (its
// validators, what it excludes), and shows, below every command's own options, the options
// every command takes.
class HelpFormatter final : public CLI::Formatter {
 public:
  std::string make_option_opts(const CLI::Option* option) const override {
    std::string out;
    // A positional's name says what it is; its type ("TEXT") says nothing more.
    if (option->get_positional()) return option->get_expected_max() == CLI::detail::expected_max_vector_size ? " ..." : "";
    if (option->get_type_size() != 0 && !option->get_type_name().empty()) {
      std::string name = option->get_type_name();
      if (const auto colon = name.find(':'); colon != std::string::npos) name.resize(colon);
      out += " " + name;
      if (option->get_expected_max() == CLI::detail::expected_max_vector_size) out += " ...";
    }
    return out;
  }
  std::string make_option(const CLI::Option* option, bool positional) const override {
    return Entry(make_option_name(option, positional) + make_option_opts(option), make_option_desc(option));
  }
  std::string make_subcommand(const CLI::App* sub) const override {
    return Entry(sub->get_display_name(true), sub->get_description());
  }
  std::string make_description(const CLI::App* app) const override {
    const std::string text = CLI::Formatter::make_description(app);
    return text.empty() ? text : Wrapped(text, 0, 0) + (text.ends_with('\n') ? "\n" : "");
  }
  std::string make_footer(const CLI::App* app) const override { return Footer(app); }

 private:
  std::string Entry(const std::string& name, const std::string& description) const {
    const std::size_t width = get_column_width();
    std::string out = "  " + name;
    if (description.empty()) return out + "\n";
    if (out.size() >= width) {
      out += "\n" + std::string(width, ' ');
    } else {
      out += std::string(width - out.size(), ' ');
    }
    return out + Wrapped(description, width, width) + "\n";
  }
  std::string Footer(const CLI::App* app) const {
    const CLI::App* root = app;
    while (root->get_parent() != nullptr) root = root->get_parent();
    std::string out;
    if (root != app) {
      std::vector<const CLI::Option*> global = root->get_options([](const CLI::Option* option) {
        return option->nonpositional() && option->get_name() != "--help" && option->get_name() != "--version";
      });
      out = make_group("Global options (before or after the command)", false, global);
      if (out.starts_with('\n')) out.erase(0, 1);
      out += "\n";
    }
    // The command's own footer, wrapped; its table lines (exit statuses) are shorter already.
    const std::string own = app->get_footer();
    return own.empty() ? out : out + Wrapped(own, 0, 0) + "\n";
  }
};

std::string CommandPath(const CLI::App* command) {
  std::string path;
  for (; command != nullptr; command = command->get_parent())
    path = command->get_name() + (path.empty() ? "" : " " + path);
  return path;
}

std::string CommandNames(const CLI::App* command) {
  std::string names;
  for (const CLI::App* sub : command->get_subcommands([](const CLI::App* s) { return !s->get_group().empty(); }))
    names += (names.empty() ? "" : ", ") + sub->get_name();
  return names;
}

// An option of `command` or of the commands above it (global options may follow a command).
const CLI::Option* FindOption(const CLI::App* command, const std::string& name) {
  for (; command != nullptr; command = command->get_parent())
    if (const CLI::Option* option = command->get_option_no_throw(name)) return option;
  return nullptr;
}

// What a person mistyped, when it is a command: "unknown command 'bakup'" and the commands
// there are, or a command group named without its command. `*deepest` is the last command named.
std::string CommandMistake(const CLI::App& app, int argc, char** argv, const CLI::App** deepest) {
  const CLI::App* current = &app;
  *deepest = current;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--") break;
    if (word.size() > 1 && word[0] == '-') {
      if (word.find('=') != std::string::npos || word.compare(0, 2, "--") != 0) continue;
      const CLI::Option* option = FindOption(current, word);
      if (option && option->get_items_expected_max() > 0) ++i;  // its value
      continue;
    }
    const auto subcommands = current->get_subcommands({});
    if (subcommands.empty()) return {};  // an argument of the command
    const auto named = std::find_if(subcommands.begin(), subcommands.end(),
                                    [&](const CLI::App* s) { return s->check_name(word); });
    if (named == subcommands.end())
      return "unknown command '" + word + "'" + (current == &app ? "" : " of '" + CommandPath(current) + "'") +
             "; the commands are: " + CommandNames(current);
    current = *named;
    *deepest = current;
  }
  if (current->get_require_subcommand_min() > 0)
    return current == &app ? "name a command: " + CommandNames(current)
                           : "'" + CommandPath(current) + "' needs a command: " + CommandNames(current);
  return {};
}

// A parse error in the words of this program: what was wrong and, for a choice, the choices
// there are (the parser's own words name its internals: "CHOICE: maybe not in {on,off}").
std::string ParseErrorText(const CLI::ParseError& error) {
  const std::string what = error.what();
  if (dynamic_cast<const CLI::ExtrasError*>(&error)) {
    const auto colon = what.find(": ");
    std::string extra = colon == std::string::npos ? what : what.substr(colon + 2);
    if (extra.starts_with('[') && extra.ends_with(']')) extra = extra.substr(1, extra.size() - 2);
    return (extra.starts_with('-') ? "unknown option " : "unexpected argument ") + extra;
  }
  if (const auto notIn = what.find(" not in {"); notIn != std::string::npos) {
    const auto colon = what.rfind(": ", notIn);
    const std::string name = colon == std::string::npos ? std::string() : what.substr(0, colon);
    const std::string value = colon == std::string::npos ? what.substr(0, notIn) : what.substr(colon + 2, notIn - colon - 2);
    std::string choices = what.substr(notIn + 9, what.find('}', notIn) - notIn - 9);
    for (std::size_t comma = choices.find(','); comma != std::string::npos; comma = choices.find(',', comma + 2))
      choices.replace(comma, 1, ", ");
    return "'" + value + "' is no choice" + (name.empty() ? "" : " for " + name) + "; the choices are: " + choices;
  }
  if (const auto range = what.find(" not in range "); range != std::string::npos) {
    const auto colon = what.find(": ");
    const auto valueAt = what.find("Value ");
    const std::string name = colon == std::string::npos ? std::string() : what.substr(0, colon);
    const std::string value = valueAt == std::string::npos ? std::string() : what.substr(valueAt + 6, range - valueAt - 6);
    const std::string bounds = what.substr(range + 14);
    return name + ": " + value + " is not a number from " + bounds;
  }
  if (dynamic_cast<const CLI::ConversionError*>(&error)) {
    const auto equals = what.find(" = ");
    const auto colon = what.find(": ");
    if (equals != std::string::npos && colon != std::string::npos)
      return what.substr(colon + 2, equals - colon - 2) + ": '" + what.substr(equals + 3) + "' is not a number";
  }
  if (dynamic_cast<const CLI::ExcludesError*>(&error)) return what + ": give only one of them";
  return what;
}

// --device NAME: this command's handset, read in place of the Device setting by this process
// (the engine included); the setting itself stays as it is.
int UseDevice(const AppContext& context) {
  const std::u16string name = text::FromUtf8(context.device);
  if (std::string why = DeviceNameProblem(name); !why.empty()) return context.Fail(kExitUsage, "--device: " + why);
  if (int rc = context.CheckRegistry()) return rc;
  std::vector<BYTE> data;
  for (char16_t c : name + u'\0') {
    data.push_back(static_cast<BYTE>(c & 0xFF));
    data.push_back(static_cast<BYTE>(c >> 8));
  }
  if (LONG rc = reg::SetValueOverride(reg::HKEY_CURRENT_USER, engine::kDeviceSelectionKey, u"", reg::REG_SZ, data);
      rc != ERROR_SUCCESS)
    return context.RegistryFailure(rc, "cannot use the device " + context.device);
  return kExitSuccess;
}

}  // namespace

void AddGlobalOptions(CLI::App& app, AppContext& context) {
  app.formatter(std::make_shared<HelpFormatter>());
  app.description(kGettingStarted);
  app.set_version_flag("--version", std::string("dabackup ") + DABACKUP_VERSION, "Show the version and exit");
  app.add_option("--home", context.home,
                 "The dabackup home folder, which holds the registry (default: $DABACKUP_HOME, else "
                 "$XDG_CONFIG_HOME/dabackup, else ~/.config/dabackup)")
      ->type_name("DIR");
  app.add_option("--device", context.device,
                 "The handset to work with, for this command only (default: the Device setting, see 'dabackup "
                 "config set device')")
      ->type_name("NAME");
  app.add_flag("--json", context.json, "Print results as JSON, for scripts");
  app.add_flag("-q,--quiet", context.quiet, "Print only problems (on standard error): no results, no progress");
  app.add_flag("-v,--verbose", context.verbose,
               "Show progress also without a terminal, a line per stage and per file");
  app.add_flag("--in-utc", context.utc, "Show times in UTC rather than in local time (JSON always gives UTC)");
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
  // "dabackup help [COMMAND...]" is "dabackup [COMMAND...] --help".
  std::vector<char*> words(argv, argv + argc);
  static char helpFlag[] = "--help";
  if (argc >= 2 && std::string_view(argv[1]) == "help") {
    words.erase(words.begin() + 1);
    words.push_back(helpFlag);
    argc = static_cast<int>(words.size());
    argv = words.data();
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& help) {
    return app.exit(help);
  } catch (const CLI::CallForAllHelp& help) {
    return app.exit(help);
  } catch (const CLI::CallForVersion& version) {
    return app.exit(version);
  } catch (const CLI::ParseError& error) {
    const CLI::App* deepest = &app;
    std::string message = CommandMistake(app, argc, argv, &deepest);
    if (message.empty()) message = ParseErrorText(error);
    std::cerr << "dabackup: " << message << "\nRun '" << CommandPath(deepest) << " --help' for more information.\n";
    // A script that asked for JSON gets the error as JSON too.
    if (std::any_of(argv + 1, argv + argc, [](const char* word) { return std::string_view(word) == "--json"; }))
      std::cout << nlohmann::json{{"error", message}, {"exitCode", kExitUsage}}.dump() << '\n';
    return kExitUsage;
  }
  if (context.quiet && context.verbose) return context.Fail(kExitUsage, "--quiet and --verbose cannot be given together");
  ShowTimesInUtc(context.utc);

  if (!context.home.empty()) {
    SetHomeFolder(context.home);
    // Libraries and processes that this one starts find the same home.
    ::setenv("DABACKUP_HOME", HomeFolder().c_str(), 1);
  }
  if (!context.action) return context.Fail(kExitUsage, "no command given; run 'dabackup --help'");
  if (!context.device.empty()) {
    if (int rc = UseDevice(context)) return rc;
  }
  // The engine's trace client looks for a trace server in the running-object table when the
  // engine is created; this one lives until the command is done.
  TraceServerRegistration traceServer;
  if (!context.traceFile.empty()) {
    std::string error;
    if (FAILED(StartJsonTraceServer(context.traceFile, context.traceLevel, &traceServer, &error)))
      return context.Fail(kExitFailed, "cannot record the trace in " + context.traceFile + ": " + error);
  }
  int exitCode = kExitFailed;
  try {
    exitCode = context.action();
  } catch (const std::exception& error) {
    exitCode = context.Fail(kExitFailed, error.what());
  }
  // A command that stopped on a signal says so the way the shell does.
  if (int signal = StopSignal()) return kExitSignalBase + signal;
  return exitCode;
}

}  // namespace dab::app
