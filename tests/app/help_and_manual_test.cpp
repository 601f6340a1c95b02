// What a person reads about dabackup: every command's --help (with the options every command
// takes), the manual page, which says what --help says of every command, and the bash
// completion, which knows the same commands and options.

#include <stdio.h>
#include <sys/wait.h>

#include <regex>
#include <sstream>

#include "app/app_fixture.h"

namespace dab::test {
namespace {

// The names listed in a --help section ("Subcommands:", "Options:"): the first word of each of
// its indented lines.
std::vector<std::string> Section(const std::string& help, const std::string& title) {
  std::vector<std::string> names;
  // The title must fill a whole line. A help text without it gives an empty list, which is how the
  // walk over the commands finds that one has no subcommands.
  const auto start = help.find("\n" + title + "\n");
  if (start == std::string::npos) return names;
  // The 2 steps over the line breaks before and after the title.
  std::stringstream lines(help.substr(start + title.size() + 2));
  for (std::string line; std::getline(lines, line) && !line.empty();) {
    // An entry is indented by exactly two spaces, so a third space marks the continuation of the
    // description above.
    if (line.size() < 3 || line[0] != ' ' || line[2] == ' ') continue;  // a wrapped description
    // In "  -q,--quiet  ..." the next space is at 12, so 10 characters are taken. A line with no
    // further space gives its whole rest.
    names.push_back(line.substr(2, line.find(' ', 2) - 2));
  }
  return names;
}

// The long option names of an "Options:" line's first word ("-q,--quiet" → --quiet).
std::vector<std::string> LongNames(const std::vector<std::string>& words) {
  std::vector<std::string> names;
  for (const std::string& word : words) {
    std::stringstream parts(word);
    // Drops short names, and --help, so the lists hold only options worth comparing.
    for (std::string part; std::getline(parts, part, ',');)
      if (part.starts_with("--") && part != "--help") names.push_back(part);
  }
  return names;
}

// The text of a manual page's source, its escapes and fonts undone, spaces folded.
std::string ManText(std::string roff) {
  for (const auto& [from, to] : {std::pair{"\\-", "-"}, {"\\e", "\\"}, {"\\&", ""}, {"\\fB", ""}, {"\\fI", ""}, {"\\fR", ""}}) {
    // The search goes on behind the text just put in, so a backslash made from one escape is not
    // read as the start of another.
    for (std::size_t at = roff.find(from); at != std::string::npos; at = roff.find(from, at + std::string(to).size()))
      roff.replace(at, std::string(from).size(), to);
  }
  return std::regex_replace(roff, std::regex("\\s+"), " ");
}

// Folds help text the way ManText folds the page, so that a sentence is found wherever either of
// them wraps it.
std::string Folded(const std::string& text) { return std::regex_replace(text, std::regex("\\s+"), " "); }

// Takes the program's own --help as the list of what exists and holds the manual page and the bash
// completion against it. CommandPaths walks the help texts from the top command down, so a new
// command is checked by the loops below without being named here. Section and LongNames pick the
// names out of a help text, and Complete asks the completion script through bash.
class HelpAndManualTest : public AppTest {
 protected:
  // Every command path, as the --help texts list them: "registry", "registry export", ...
  std::vector<std::string> CommandPaths() {
    std::vector<std::string> paths;
    // The empty path stands for the program itself: its help gives the first commands, but it is
    // left out of the result.
    std::vector<std::string> pending = {""};
    while (!pending.empty()) {
      // A copy, because the entry is removed before its path is used.
      const std::string path = pending.back();
      pending.pop_back();
      if (!path.empty()) paths.push_back(path);
      for (const std::string& sub : Section(Help(path), "Subcommands:"))
        pending.push_back(path.empty() ? sub : path + " " + sub);
    }
    return paths;
  }
  // Splits the path at spaces, so "config set" runs config set --help and an empty path runs
  // --help alone.
  std::string Help(const std::string& path) {
    Args args;
    std::stringstream words(path);
    for (std::string word; words >> word;) args.push_back(word);
    args.push_back("--help");
    const ProcessResult result = Run(args);
    EXPECT_EQ(result.exitCode, 0) << path;
    return result.out;
  }
  using Args = std::vector<std::string>;
};

TEST_F(HelpAndManualTest, EveryCommandsHelpShowsTheGlobalOptions) {
  std::vector<std::string> global = LongNames(Section(Help(""), "Options:"));
  std::erase(global, "--version");  // dabackup's own, not a command's
  // Guards the comparison below: if no options were found at all, two empty lists would be equal.
  ASSERT_GE(global.size(), 6u);
  for (const char* option : {"--home", "--device", "--json", "--quiet", "--verbose", "--trace"})
    EXPECT_NE(std::find(global.begin(), global.end(), option), global.end()) << option;
  // Some known paths, two words deep as well, show that the walk worked; with an empty list the
  // loop would check nothing.
  const std::vector<std::string> paths = CommandPaths();
  for (const char* expected : {"backup", "scan", "config set", "registry export", "catalogue history", "completion"})
    EXPECT_NE(std::find(paths.begin(), paths.end(), expected), paths.end()) << expected;
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    // Compares the order too, so each command must list the same options in the same sequence as
    // the program.
    EXPECT_EQ(LongNames(Section(Help(path), "Global options (before or after the command):")), global);
  }
}

TEST_F(HelpAndManualTest, ManualPageSaysWhatHelpSaysOfEveryCommand) {
  const std::string source = ReadFileBytes(DABACKUP_MAN_PAGE_FILE);
  EXPECT_EQ(source, Run({"man-page"}).out) << "the installed page is the program's own";
  const std::string man = ManText(source);
  // 13 is the length of the heading with its line break. Everything after it is taken, so the exit
  // statuses have to be the last section of the help.
  const std::string help = Help("");
  // The exit statuses, as --help lists them.
  const std::string exitStatus = help.substr(help.find("Exit status:\n") + 13);
  EXPECT_NE(man.find(Folded(exitStatus)), std::string::npos) << exitStatus;
  for (const std::string& option : LongNames(Section(help, "Options:")))
    EXPECT_NE(man.find(option), std::string::npos) << option;
  for (const std::string& path : CommandPaths()) {
    SCOPED_TRACE(path);
    const std::string own = Help(path);
    EXPECT_NE(man.find("dabackup " + path), std::string::npos);
    // The first line of a command's help is its description.
    EXPECT_NE(man.find(Folded(own.substr(0, own.find('\n')))), std::string::npos) << "its description";
    for (const std::string& option : LongNames(Section(own, "Options:")))
      EXPECT_NE(man.find(option), std::string::npos) << option;
    for (const std::string& positional : Section(own, "Positionals:"))
      EXPECT_NE(man.find(positional), std::string::npos) << positional;
  }
  // man reads it without a complaint.
  if (std::system("command -v man >/dev/null 2>&1") == 0) {
    // The order of the redirections matters: errors go to the pipe first, and only then is the
    // page itself thrown away. The fixed width keeps the result independent of the terminal.
    const std::string command = std::string("MANWIDTH=80 man -l ") + DABACKUP_MAN_PAGE_FILE + " 2>&1 >/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string warnings;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) warnings += buffer;
    // pclose gives a wait status, from which the exit code has to be taken.
    EXPECT_EQ(WEXITSTATUS(::pclose(pipe)), 0);
    EXPECT_EQ(warnings, "");
  }
}

// What the completion offers when the last of `words` is being typed: its script, sourced by
// bash, asked as bash asks it.
std::vector<std::string> Complete(const fs::path& scratch, const std::vector<std::string>& words) {
  // Quotes each word, so an empty last word stays an element of the array. The words must hold no
  // single quote, and there must be at least one.
  std::string array;
  for (const std::string& word : words) array += " '" + word + "'";
  const fs::path script = scratch / "complete.sh";
  // COMP_CWORD is the index of the last word: 1 for dabackup bac. If nothing is offered, printf
  // still prints one empty line, which the reading loop drops.
  WriteFileBytes(script, std::string("source '") + DABACKUP_COMPLETION_FILE + "' || exit 9\nCOMP_WORDS=(" + array +
                             ")\nCOMP_CWORD=" + std::to_string(words.size() - 1) +
                             "\n_dabackup\nprintf '%s\\n' \"${COMPREPLY[@]}\"\n");
  // Runs in the scratch folder, so file names are completed from what the test put there. Errors
  // from bash join the output and so show up as unexpected offers.
  FILE* pipe = ::popen(("cd '" + scratch.string() + "' && bash '" + script.string() + "' 2>&1").c_str(), "r");
  std::vector<std::string> offered;
  if (pipe == nullptr) return offered;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) {
    std::string line = buffer;
    if (!line.empty() && line.back() == '\n') line.pop_back();
    if (!line.empty()) offered.push_back(line);
  }
  ::pclose(pipe);
  // Sorted, so the expected lists are written in alphabetical order.
  std::sort(offered.begin(), offered.end());
  return offered;
}

TEST_F(HelpAndManualTest, BashCompletionKnowsTheCommandsTheirOptionsAndTheirValues) {
  using List = std::vector<std::string>;
  // Two folders and a file with one prefix tell the kinds of completion apart: --handset offers
  // only the folders, registry import the file.
  fs::create_directories(scratch_.Path() / "phone-a");
  fs::create_directories(scratch_.Path() / "phone-b");
  WriteFileBytes(scratch_.Path() / "phone-file", "");
  struct Case {
    List words;
    List offered;
  };
  // Options before the command, and the value of --home, must not be taken for the command. The
  // last two cases expect no offer: a value of --drives and a misspelt command.
  const std::vector<Case> cases = {
      {{"dabackup", "bac"}, {"backup"}},
      {{"dabackup", "c"}, {"catalogue", "completion", "config"}},
      {{"dabackup", "--json", "config", "s"}, {"set", "show"}},
      {{"dabackup", "--home", "x", "config", "set", "d"}, {"data-path", "device"}},
      {{"dabackup", "drives", "set", "D", "o"}, {"off", "on"}},
      {{"dabackup", "backup", "--dr"}, {"--drives"}},
      {{"dabackup", "backup", "--de"}, {"--device"}},
      {{"dabackup", "registry", "export", "--u"}, {"--utf8"}},
      {{"dabackup", "backup", "--handset", "phone"}, {"phone-a", "phone-b"}},
      {{"dabackup", "registry", "import", "phone-f"}, {"phone-file"}},
      {{"dabackup", "backup", "--drives", ""}, {}},
      {{"dabackup", "bakup", ""}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    EXPECT_EQ(Complete(scratch_.Path(), c.words), c.offered);
  }
  // Every command the help lists is offered.
  for (const std::string& path : CommandPaths()) {
    SCOPED_TRACE(path);
    List words = {"dabackup"};
    std::stringstream parts(path);
    for (std::string word; parts >> word;) words.push_back(word);
    const std::string last = words.back();
    // The last word is already complete and must be among the offers; others that begin with it
    // may be there too.
    const List offered = Complete(scratch_.Path(), words);
    EXPECT_NE(std::find(offered.begin(), offered.end(), last), offered.end());
  }
}

}  // namespace
}  // namespace dab::test

namespace dab::test {
namespace {

TEST_F(HelpAndManualTest, EveryHelpFitsEightyColumnsWithoutTheParsersMarkup) {
  std::vector<std::string> paths = CommandPaths();
  // The walk leaves out the program's own help, so it is added here.
  paths.push_back("");
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    std::istringstream lines(Help(path));
    for (std::string line; std::getline(lines, line);) {
      // At most 79 bytes, so a character of several bytes counts more than once.
      EXPECT_LT(line.size(), 80u) << line;
      for (const char* markup : {"Excludes:", "Needs:", ":INT", ":TEXT", " in [", " TEXT", "REQUIRED"})
        EXPECT_EQ(line.find(markup), std::string::npos) << line;
    }
  }
}

TEST_F(HelpAndManualTest, CompletionOffersTheVersionAndFoldersForTheDataPath) {
  fs::create_directories(scratch_.Path() / "backup-a");
  WriteFileBytes(scratch_.Path() / "backup-file", "");
  EXPECT_EQ(Complete(scratch_.Path(), {"dabackup", "--vers"}), std::vector<std::string>{"--version"});
  // The file has the same prefix, but only the folder can be a data path.
  EXPECT_EQ(Complete(scratch_.Path(), {"dabackup", "config", "set", "data-path", "backup-"}),
            std::vector<std::string>{"backup-a"});
}

TEST_F(HelpAndManualTest, ManualPageKeepsSentencesWholeAndHasItsDate) {
  const std::string source = ReadFileBytes(DABACKUP_MAN_PAGE_FILE);
  // Cuts out the .TH line without its line break, for the check of its form: title, section and a
  // date in digits.
  const std::string th = source.substr(source.find(".TH "), source.find('\n', source.find(".TH ")) - source.find(".TH "));
  EXPECT_TRUE(std::regex_search(th, std::regex(R"(^\.TH DABACKUP 1 "\d{4}-\d\d-\d\d")"))) << th;
  // A footer's sentence that its source wraps stays one paragraph.
  EXPECT_NE(source.find("newer than the copy is kept and listed"), std::string::npos);
  // The backup folder's name is in lower case on disk, so the page must not spell it with a
  // capital.
  EXPECT_EQ(source.find("DATA/Backup"), std::string::npos);
}

}  // namespace
}  // namespace dab::test
