/*
 * Turns the command line into an Options and keeps the usage text and the signal names.
 * ParseOptions starts from the defaults and lets each argument overwrite its field, so the last of
 * two equal options wins; checks that involve several fields wait until all arguments are read.
 * Bad input ends in an empty result and a message in *error, also when a helper throws. Printing
 * and exiting are left to the caller.
 */
#include "crash/harness/options.h"

#include <algorithm>
#include <cctype>
#include <csignal>
#include <stdexcept>

namespace dab::crashtest {

// The defaults in brackets are plain text, not read from Options, so a changed default has to be
// changed here as well.
const char kUsage[] =
    "usage: crash_harness [--kills N] [--seed S] [--levels L[,L...]] [--chain N] [--change-between PERCENT]\n"
    "                     [--folder-changes 0|1] [--signals NAME[:WEIGHT][,...]] [--refuse PERCENT]\n"
    "                     [--delay PERCENT] [--delay-ms M] [--duplicates all|plain|none] [--files N]\n"
    "                     [--big N] [--big-bytes N] [--morphs N] [--direct-morphs 0|1]\n"
    "                     [--same-second-changes 0|1] [--max-failed-episodes N] [--verify-every N]\n"
    "                     [--dabackup PATH] [--work DIR] [--keep] [--quiet]\n"
    "\n"
    "Backs up a generated, changing handset with dabackup and stops backups at random moments with a\n"
    "signal. An episode is a chain of up to --chain stopped backups, the handset changed before it and,\n"
    "--change-between percent of the time, between two of them, then one clean backup; after it the data\n"
    "folder is checked: every invariant of the crash checker, `dabackup verify`, no version of a file\n"
    "lost or out of its level, and no copy at two adjacent levels (every version's bytes are unique).\n"
    "\n"
    "  --kills N             stopped backups in all, shared among the level counts (500)\n"
    "  --seed S              repeats a run's handset, chains and signals (the seed is printed first);\n"
    "                        where a stop strikes depends on the machine's speed\n"
    "  --levels 0,1,3        archive levels: one run after the other, each with its share of kills (3)\n"
    "  --chain N             stopped backups at most in one episode (3)\n"
    "  --change-between P    percent of the gaps in a chain in which the handset changes (50)\n"
    "  --folder-changes 0|1  handset changes also remove and empty whole folders (1)\n"
    "  --signals MIX         stop signals and weights: kill, int, term (kill:2,int:1,term:1)\n"
    "  --refuse P            percent of backups whose handset refuses the fetch of a few files (30)\n"
    "  --delay P             percent of backups whose handset answers slowly (30)\n"
    "  --delay-ms M          the slowest reply's delay in milliseconds (2)\n"
    "  --duplicates WHICH    whose copies at two adjacent levels are a failure: all, plain (the files\n"
    "                        that are only ever files, not the names that turn) or none (all)\n"
    "  --files N, --big N, --big-bytes N   the handset: files, big files, a big file's size (3000, 12, 4 MiB)\n"
    "  --morphs N            names that turn between file, folder and empty folder (24)\n"
    "  --direct-morphs 0|1   a folder of files may turn straight into a file and back; 0: only in the\n"
    "                        order file, folder of files, empty folder, file (1)\n"
    "  --same-second-changes 0|1   changes of a file's size alone within the same second (1)\n"
    "  --max-failed-episodes N     stop after N failed episodes, 0 never (10)\n"
    "  --verify-every N      run `dabackup verify` after every N-th episode (1)\n"
    "  --work DIR, --keep    the work folder, and keep it (it is always kept when something failed);\n"
    "                        its events.log holds every backup, stop, fault plan, change and failure\n"
    "  --quiet               no progress line every 10 episodes\n"
    "\n"
    "Exits 1 when a check failed (each failure is printed with its episode), 2 for a bad command line\n"
    "or a harness that could not start.\n";

// Any signal other than these three is given by number, as in "signal 1".
std::string SignalName(int signal) {
  switch (signal) {
    case SIGKILL: return "SIGKILL";
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    default: return "signal " + std::to_string(signal);
  }
}

namespace {

// Empty parts are kept: "a,,b" gives three parts and an empty text gives one. The result therefore
// has at least one part, which lets ParseSignals read parts[0] without a check.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return parts;
    start = end + 1;
  }
}

std::optional<int> SignalOfName(std::string name) {
  // The cast to unsigned char is needed because std::tolower is undefined for negative values
  // other than EOF, which a plain char can hold.
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // "SIGKILL", "sigkill" and "kill" all end up as "kill".
  if (name.starts_with("sig")) name = name.substr(3);
  if (name == "kill") return SIGKILL;
  if (name == "int") return SIGINT;
  if (name == "term") return SIGTERM;
  return std::nullopt;
}

// "kill:2,int" gives SIGKILL weight 2 and SIGINT weight 1. The old list is dropped first, so the
// given mix replaces the default instead of adding to it, and after a false return the list may be
// half filled.
bool ParseSignals(const std::string& text, std::vector<SignalWeight>* signals) {
  signals->clear();
  for (const std::string& item : Split(text, ',')) {
    const std::vector<std::string> parts = Split(item, ':');
    const auto signal = SignalOfName(parts[0]);
    if (!signal || parts.size() > 2) return false;
    // std::stoi throws for a weight that is no number; ParseOptions catches that.
    const int weight = parts.size() == 2 ? std::stoi(parts[1]) : 1;
    if (weight < 0) return false;
    // Weight 0 leaves a signal out; a mix with nothing but zeros is refused below, as there would
    // be no signal to choose.
    if (weight > 0) signals->push_back({*signal, weight});
  }
  return !signals->empty();
}

int Percent(const std::string& text) {
  const int value = std::stoi(text);
  // Throws so that a value out of range takes the same way out as text that is no number.
  if (value < 0 || value > 100) throw std::invalid_argument("percent");
  return value;
}

}  // namespace

// `error` must not be null: it is written without a check before each empty return, and left alone
// on success.
std::optional<Options> ParseOptions(int argc, char** argv, std::string* error) {
  Options options;
  try {
    for (int i = 1; i < argc; ++i) {
      const std::string arg = argv[i];
      // The options without a value come before the test for a following argument; otherwise
      // --keep or --quiet could not stand last.
      if (arg == "--keep") {
        options.keep = true;
        continue;
      }
      if (arg == "--quiet") {
        options.quiet = true;
        continue;
      }
      // The name has not been looked up yet, so an unknown option in last place is also reported
      // as needing a value.
      if (i + 1 >= argc) {
        *error = arg.starts_with("--") ? arg + " needs a value" : "unknown argument " + arg;
        return std::nullopt;
      }
      // Takes the next argument whatever it looks like, so in "--files -5" the -5 is read as the
      // value and stopped by the range check after the loop.
      const std::string v = argv[++i];
      if (arg == "--kills") options.kills = std::stol(v);
      else if (arg == "--seed") options.seed = std::stoull(v), options.seedGiven = true;
      else if (arg == "--files") options.files = std::stoi(v);
      else if (arg == "--big") options.big = std::stoi(v);
      else if (arg == "--big-bytes") options.bigBytes = std::stoull(v);
      else if (arg == "--levels") {
        // The given levels replace the default list. An empty part, as in "0,,3", makes std::stoi
        // throw.
        options.levels.clear();
        for (const std::string& level : Split(v, ',')) options.levels.push_back(std::stoi(level));
      }
      else if (arg == "--chain" || arg == "--crashes-per-episode") options.chain = std::max(1, std::stoi(v));
      else if (arg == "--change-between") options.changeBetweenPercent = Percent(v);
      else if (arg == "--folder-changes") options.folderChanges = v != "0";
      else if (arg == "--same-second-changes") options.sameSecondChanges = v != "0";
      else if (arg == "--morphs") options.morphs = std::stoi(v);
      else if (arg == "--direct-morphs") options.directMorphs = v != "0";
      else if (arg == "--signals") {
        // The helper returns false for an unknown name, a second colon, a negative weight or a mix
        // without any weight.
        if (!ParseSignals(v, &options.signals)) {
          *error = "--signals takes names kill, int and term, each with an optional :WEIGHT";
          return std::nullopt;
        }
      }
      else if (arg == "--refuse") options.refusePercent = Percent(v);
      else if (arg == "--delay") options.delayPercent = Percent(v);
      else if (arg == "--delay-ms") options.delayMs = std::max(1, std::stoi(v));
      else if (arg == "--duplicates") {
        if (v == "all") options.duplicates = Options::Duplicates::kAll;
        else if (v == "plain") options.duplicates = Options::Duplicates::kPlain;
        else if (v == "none") options.duplicates = Options::Duplicates::kNone;
        else {
          *error = "--duplicates takes all, plain or none";
          return std::nullopt;
        }
      }
      else if (arg == "--max-failed-episodes") options.maxFailedEpisodes = std::stoi(v);
      else if (arg == "--verify-every") options.verifyEvery = std::max(1, std::stoi(v));
      else if (arg == "--dabackup") options.dabackup = v;
      else if (arg == "--work") options.work = v;
      else {
        *error = "unknown option " + arg;
        return std::nullopt;
      }
    }
  } catch (const std::exception&) {
    *error = "a number was expected";
    // Reached for text without digits, for numbers too large for their type and for percentages
    // outside 0 to 100.
    return std::nullopt;
  }
  // Checked after the loop because --big and --files may come in either order. The handset relies
  // on these limits: with no files Change would have nothing to pick from, and Content divides by
  // bigBytes less a quarter of it, which is 12 at the smallest size of 16.
  if (options.files <= 0 || options.big < 0 || options.big > options.files || options.bigBytes < 16 ||
      options.morphs < 0 || options.kills < 0) {
    *error = "--files must be positive, --big at most --files, --big-bytes at least 16";
    return std::nullopt;
  }
  // std::stoi accepts "-1", so negative counts are stopped only here.
  for (int level : options.levels) {
    if (level < 0 || level > 99) {
      *error = "--levels takes archive level counts from 0 to 99";
      return std::nullopt;
    }
  }
  return options;
}

}  // namespace dab::crashtest
