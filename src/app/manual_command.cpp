// dabackup completion bash | dabackup man-page: the bash completion and the manual page, both
// made from the command line itself (its commands, options, descriptions and footers), so that
// they say what --help says, also of commands added later. The build writes both files from the
// program it has just built; the install puts them where man and bash look.

#include <algorithm>
#include <iostream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/commands.h"
#include "app/exit_codes.h"

#ifndef DABACKUP_VERSION
#define DABACKUP_VERSION "unknown"
#endif
#ifndef DABACKUP_DATE
#define DABACKUP_DATE ""
#endif

namespace dab::app {
namespace {

std::vector<const CLI::App*> VisibleCommands(const CLI::App* app) {
  return app->get_subcommands([](const CLI::App* sub) { return !sub->get_group().empty() && !sub->get_name().empty(); });
}

std::string CommandPath(const CLI::App* command) {
  std::string path;
  for (; command != nullptr && command->get_parent() != nullptr; command = command->get_parent())
    path = command->get_name() + (path.empty() ? "" : " " + path);
  return path;
}

std::vector<const CLI::Option*> Options(const CLI::App* app, bool positional) {
  return app->get_options([positional](const CLI::Option* option) {
    if (positional) return option->get_positional();
    return option->nonpositional() && option->get_name() != "--help" && option->get_name() != "--version";
  });
}

// The choices an option's validators allow ("{on,off}" → on off), if they name them.
std::vector<std::string> Choices(const CLI::Option* option) {
  std::vector<std::string> choices;
  std::string description;
  for (int i = 0;; ++i) {
    const CLI::Validator* validator = nullptr;
    try {
      validator = const_cast<CLI::Option*>(option)->get_validator(i);
    } catch (const CLI::Error&) {
      break;
    }
    if (validator == nullptr) break;
    description = validator->get_description();
    const auto open = description.find('{');
    const auto close = description.find('}', open);
    if (open == std::string::npos || close == std::string::npos) continue;
    std::stringstream words(description.substr(open + 1, close - open - 1));
    for (std::string word; std::getline(words, word, ',');) choices.push_back(word);
  }
  return choices;
}

// The placeholder of an option's value (DIR, FILE, N, ...), without its validators' texts.
std::string ValueName(const CLI::Option* option) {
  std::string name = option->get_type_name();
  if (const auto colon = name.find(':'); colon != std::string::npos) name.resize(colon);
  return name;
}

// What bash completes for an option's value or a positional: folders, files or nothing.
std::string ValueKind(const CLI::Option* option) {
  const std::string name = option->get_positional() ? option->get_name() : ValueName(option);
  if (name.find("DIR") != std::string::npos) return "dirs";
  if (name.find("FILE") != std::string::npos) return "files";
  return "";
}

// --- manual page -------------------------------------------------------------------------------

// Text for roff: backslashes escaped, a leading dot or quote kept from being read as a request.
std::string Roff(const std::string& text) {
  std::string out;
  bool lineStart = true;
  for (char c : text) {
    if (lineStart && (c == '.' || c == '\'')) out += "\\&";
    if (c == '\\') out += "\\e";
    else if (c == '-') out += "\\-";
    else out += c;
    lineStart = c == '\n';
  }
  return out;
}

std::string OptionHeading(const CLI::Option* option) {
  std::string heading;
  for (const std::string& name : option->get_snames()) heading += (heading.empty() ? "" : ", ") + std::string("\\fB\\-") + name + "\\fR";
  for (const std::string& name : option->get_lnames())
    heading += (heading.empty() ? "" : ", ") + std::string("\\fB\\-\\-") + Roff(name) + "\\fR";
  if (option->get_items_expected_max() > 0) heading += " \\fI" + Roff(ValueName(option)) + "\\fR";
  return heading;
}

void ManOptions(std::ostream& out, const std::vector<const CLI::Option*>& options) {
  for (const CLI::Option* option : options) {
    out << ".TP\n" << (option->get_positional() ? "\\fI" + Roff(option->get_name()) + "\\fR" : OptionHeading(option)) << "\n";
    out << Roff(option->get_description()) << "\n";
  }
}

// Paragraphs of a text that keeps its own line breaks (a footer, a table).
void ManVerbatim(std::ostream& out, const std::string& text) {
  out << ".PP\n.nf\n" << Roff(text) << "\n.fi\n";
}

// A command's footer: its lines wrap sentences, so consecutive lines make one paragraph; indented
// lines (examples) keep their breaks, and a line ending in ':' introduces them.
void ManFooter(std::ostream& out, const std::string& footer) {
  std::stringstream lines(footer);
  std::string paragraph;
  bool verbatim = false;
  auto flush = [&] {
    if (!paragraph.empty()) out << ".PP\n" << Roff(paragraph) << "\n";
    paragraph.clear();
  };
  for (std::string line; std::getline(lines, line);) {
    const bool indented = line.starts_with("  ");
    if (indented != verbatim) {
      flush();
      out << (indented ? ".PP\n.nf\n" : ".fi\n");
      verbatim = indented;
    }
    if (indented) {
      out << Roff(line) << "\n";
      continue;
    }
    if (line.empty()) {
      flush();
      continue;
    }
    if (line.ends_with(':')) flush();  // a heading of its own
    paragraph += (paragraph.empty() ? "" : " ") + line;
    if (line.ends_with(':')) flush();
  }
  flush();
  if (verbatim) out << ".fi\n";
}

void ManCommand(std::ostream& out, const CLI::App* command) {
  std::string synopsis = "\\fBdabackup " + Roff(CommandPath(command)) + "\\fR";
  if (!Options(command, false).empty()) synopsis += " [\\fIOPTIONS\\fR]";
  for (const CLI::Option* positional : Options(command, true))
    synopsis += positional->get_required() ? " \\fI" + Roff(positional->get_name()) + "\\fR"
                                           : " [\\fI" + Roff(positional->get_name()) + "\\fR]";
  const auto subcommands = VisibleCommands(command);
  if (!subcommands.empty()) synopsis += " \\fICOMMAND\\fR";
  out << ".SS " << synopsis << "\n" << Roff(command->get_description()) << "\n";
  const auto positionals = Options(command, true);
  const auto options = Options(command, false);
  if (!positionals.empty() || !options.empty()) {
    out << ".RS\n";
    ManOptions(out, positionals);
    ManOptions(out, options);
    out << ".RE\n";
  }
  // A command's own notes; the exit statuses that commands take over from dabackup's help are
  // in their own section.
  const CLI::App* root = command;
  while (root->get_parent() != nullptr) root = root->get_parent();
  if (!command->get_footer().empty() && command->get_footer() != root->get_footer()) ManFooter(out, command->get_footer());
  for (const CLI::App* sub : subcommands) ManCommand(out, sub);
}

constexpr const char* kManEnvironment =
    ".TP\n.B DABACKUP_HOME\nThe home folder (as \\fB\\-\\-home\\fR); else \\fB$XDG_CONFIG_HOME/dabackup\\fR, else "
    "\\fB~/.config/dabackup\\fR.\n"
    ".TP\n.B DABACKUP_HANDSET\nThe handset folder when \\fB\\-\\-handset\\fR is not given.\n"
    ".TP\n.B DABACKUP_HANDSET_FAULTS\nA fault plan that makes the folder handset misbehave on purpose, for tests.\n"
    ".TP\n.B COLUMNS\nThe width of the progress line when the terminal does not say it.\n";

constexpr const char* kManFiles =
    ".TP\n.I HOME/registry.db\nThe settings (the registry stand\\-in, an SQLite database); "
    "\\fBdabackup registry export\\fR shows them as .reg text.\n"
    ".TP\n.I DATA/backup/\nThe current copies, one folder per drive (\\fIInternal\\fR for drive C, the volume name "
    "for the others), and the catalogue \\fIDEVICE.mdb\\fR (an SQLite database).\n"
    ".TP\n.I DATA/Archive1/, DATA/Archive2/, ...\nThe older copies, one level per change.\n";

constexpr const char* kManExamples =
    "Back up a handset folder of your own:\n"
    ".PP\n.nf\n"
    "  dabackup config set data\\-path ~/phone\\-backup\n"
    "  dabackup backup \\-\\-handset ~/phone\n"
    ".fi\n.PP\n"
    "Back up a real EPOC handset through plptools (\\fBncpd\\fR on the serial port, \\fBplpfuse\\fR mounting its "
    "drives as C:, D:, ...):\n"
    ".PP\n.nf\n"
    "  ncpd \\-s /dev/ttyUSB0 \\-b 115200\n"
    "  mkdir \\-p ~/epoc && plpfuse ~/epoc\n"
    "  dabackup backup \\-\\-handset ~/epoc\n"
    "  fusermount \\-u ~/epoc\n"
    ".fi\n.PP\n"
    "A scheduled run that mails only its problems (cron):\n"
    ".PP\n.nf\n"
    "  30 2 * * *  dabackup backup \\-\\-quiet \\-\\-handset ~/epoc\n"
    ".fi\n.PP\n"
    "Two handsets, each with its own settings and catalogue:\n"
    ".PP\n.nf\n"
    "  dabackup \\-\\-device Work config set data\\-path ~/backup/work\n"
    "  dabackup \\-\\-device Work backup \\-\\-handset ~/epoc\n"
    ".fi\n";

void ManPage(const CLI::App& app, std::ostream& out) {
  std::string description = app.get_description();
  const auto firstBreak = description.find("\n\n");
  const std::string summary = description.substr(0, description.find('\n'));
  if (firstBreak != std::string::npos) description.erase(0, firstBreak + 2);
  out << ".\\\" Made by 'dabackup man-page' from the program's own command line; do not edit.\n";
  out << ".TH DABACKUP 1 \"" << DABACKUP_DATE << "\" \"dabackup " << DABACKUP_VERSION << "\" \"User Commands\"\n";
  out << ".SH NAME\ndabackup \\- " << Roff(summary.substr(summary.find(':') + 2)) << "\n";
  out << ".SH SYNOPSIS\n\\fBdabackup\\fR [\\fIGLOBAL OPTIONS\\fR] \\fICOMMAND\\fR [\\fIOPTIONS\\fR] [\\fIARGUMENTS\\fR]\n";
  out << ".SH DESCRIPTION\n";
  ManVerbatim(out, description);
  out << ".SH COMMANDS\n";
  for (const CLI::App* command : VisibleCommands(&app)) ManCommand(out, command);
  out << ".SH GLOBAL OPTIONS\nThese go before or after the command.\n";
  ManOptions(out, Options(&app, false));
  out << ".TP\n\\fB\\-h\\fR, \\fB\\-\\-help\\fR\nShow the help of dabackup, or of the command it follows.\n";
  out << ".TP\n\\fB\\-\\-version\\fR\nShow the version.\n";
  out << ".SH EXIT STATUS\n";
  ManVerbatim(out, std::string(kExitCodesHelp).substr(std::string(kExitCodesHelp).find('\n') + 1));
  out << ".SH ENVIRONMENT\n" << kManEnvironment;
  out << ".SH FILES\n" << kManFiles;
  out << ".SH EXAMPLES\n" << kManExamples;
  out << ".SH SEE ALSO\n\\fBncpd\\fR(8), \\fBplpfuse\\fR(8), \\fBsqlite3\\fR(1), \\fBcrontab\\fR(5), "
         "\\fBsystemd.timer\\fR(5)\n";
}

// --- bash completion ---------------------------------------------------------------------------

std::string Words(const std::vector<std::string>& words) {
  std::string out;
  for (const std::string& word : words) out += (out.empty() ? "" : " ") + word;
  return out;
}

std::vector<std::string> OptionNames(const std::vector<const CLI::Option*>& options) {
  std::vector<std::string> names;
  for (const CLI::Option* option : options)
    for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
  return names;
}

void CollectCommands(const CLI::App* command, std::vector<const CLI::App*>* all) {
  all->push_back(command);
  for (const CLI::App* sub : VisibleCommands(command)) CollectCommands(sub, all);
}

void BashCompletion(const CLI::App& app, std::ostream& out) {
  std::vector<const CLI::App*> commands;
  CollectCommands(&app, &commands);
  std::set<std::string> valueOptions, dirOptions, fileOptions;
  for (const CLI::App* command : commands) {
    for (const CLI::Option* option : Options(command, false)) {
      if (option->get_items_expected_max() <= 0) continue;
      for (const std::string& name : option->get_lnames()) {
        valueOptions.insert("--" + name);
        if (ValueKind(option) == "dirs") dirOptions.insert("--" + name);
        if (ValueKind(option) == "files") fileOptions.insert("--" + name);
      }
      for (const std::string& name : option->get_snames()) valueOptions.insert("-" + name);
    }
  }
  auto alternatives = [](const std::set<std::string>& names) {
    std::string out;
    for (const std::string& name : names) out += (out.empty() ? "" : "|") + name;
    return out.empty() ? std::string("--no-such-option") : out;
  };

  out << "# bash completion for dabackup; made by 'dabackup completion bash' from its command line.\n"
         "_dabackup() {\n"
         "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]}\n"
         "  local path='' word i positional=0\n"
         "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
         "    word=${COMP_WORDS[i]}\n"
         "    case $word in\n"
         "      " << alternatives(valueOptions) << ") i=$((i + 1)) ;;\n"
         "      -*) ;;\n"
         "      *) if _dabackup_is_command \"$path\" \"$word\"; then path=${path:+$path }$word; positional=0;"
         " else positional=$((positional + 1)); fi ;;\n"
         "    esac\n"
         "  done\n"
         "  # A setting's value: a folder for the data path.\n"
         "  [[ $path == 'config set' && $prev == data-path ]] && { COMPREPLY=($(compgen -d -- \"$cur\")); return; }\n"
         "  case $prev in\n"
         "    " << alternatives(dirOptions) << ") COMPREPLY=($(compgen -d -- \"$cur\")); return ;;\n"
         "    " << alternatives(fileOptions) << ") COMPREPLY=($(compgen -f -- \"$cur\")); return ;;\n"
         "    " << alternatives(valueOptions) << ") COMPREPLY=(); return ;;\n"
         "  esac\n"
         "  local commands='' options='" << Words(OptionNames(Options(&app, false))) << " --help' values='' kind=''\n"
         "  case $path in\n";
  for (const CLI::App* command : commands) {
    std::vector<std::string> subNames;
    for (const CLI::App* sub : VisibleCommands(command)) subNames.push_back(sub->get_name());
    out << "    '" << CommandPath(command) << "')\n";
    out << "      commands='" << Words(subNames) << "'\n";
    if (command != &app) out << "      options+=' " << Words(OptionNames(Options(command, false))) << "'\n";
    if (command == &app) out << "      options+=' --version'\n";
    // The positionals in order: each one's choices, or the kind of path it is.
    const auto positionals = Options(command, true);
    if (!positionals.empty()) {
      out << "      case $positional in\n";
      for (std::size_t i = 0; i < positionals.size(); ++i)
        out << "        " << i << ") values='" << Words(Choices(positionals[i])) << "' kind='" << ValueKind(positionals[i])
            << "' ;;\n";
      out << "      esac\n";
    }
    out << "      ;;\n";
  }
  out << "  esac\n"
         "  if [[ $cur == -* ]]; then\n"
         "    COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
         "  elif [[ -n $commands ]]; then\n"
         "    COMPREPLY=()\n"
         "    ((positional > 0)) && return  # after a word that is no command there is nothing to offer\n"
         "    COMPREPLY=($(compgen -W \"$commands\" -- \"$cur\"))\n"
         "  elif [[ -n $values ]]; then\n"
         "    COMPREPLY=($(compgen -W \"$values\" -- \"$cur\"))\n"
         "  elif [[ $kind == dirs ]]; then\n"
         "    COMPREPLY=($(compgen -d -- \"$cur\"))\n"
         "  elif [[ $kind == files ]]; then\n"
         "    COMPREPLY=($(compgen -f -- \"$cur\"))\n"
         "  else\n"
         "    COMPREPLY=()\n"
         "  fi\n"
         "}\n"
         "_dabackup_is_command() {\n"
         "  case \"$1/$2\" in\n";
  for (const CLI::App* command : commands) {
    for (const CLI::App* sub : VisibleCommands(command)) out << "    '" << CommandPath(command) << "/" << sub->get_name() << "'|";
  }
  out << "'//') return 0 ;;\n"
         "  esac\n"
         "  return 1\n"
         "}\n"
         "complete -F _dabackup dabackup\n";
}

}  // namespace

void AddManualCommands(CLI::App& app, AppContext& context) {
  auto* completion = app.add_subcommand("completion", "Print the bash completion of dabackup's commands and options");
  auto shell = std::make_shared<std::string>();
  completion->add_option("SHELL", *shell, "The shell: bash")->required()->check(CLI::IsMember({"bash"}));
  completion->footer(
      "Installed with dabackup; from a build: source <(dabackup completion bash), or write it to "
      "~/.local/share/bash-completion/completions/dabackup.");
  completion->callback([&app, &context, shell] {
    context.action = [&app, shell] {
      BashCompletion(app, std::cout);
      return std::cout ? kExitSuccess : kExitFailed;
    };
  });

  // Hidden: the build writes the manual page with it.
  auto* manual = app.add_subcommand("man-page", "Print the manual page (roff)");
  manual->group("");
  manual->callback([&app, &context] {
    context.action = [&app] {
      ManPage(app, std::cout);
      return std::cout ? kExitSuccess : kExitFailed;
    };
  });
}

}  // namespace dab::app
