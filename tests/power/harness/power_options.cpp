/*
 * Turns the power-cut harness's command line into a PowerOptions and holds the usage text.
 * ParsePowerOptions sets the handset's shape, walks the arguments once, with a later option
 * replacing an earlier one of the same name, and checks ranges after the loop, because one limit
 * relates two options that may come in either order. Bad numbers and bad state lists are reported
 * by throwing, and one catch turns them into the result the other failures give: an empty optional
 * with the reason in *error. The numbers in the usage text are typed by hand, so a changed default
 * has to be changed there too.
 */
#include "power/harness/power_options.h"

#include <stdexcept>

namespace dab::powertest {

const char kPowerUsage[] =
    "usage: power_harness [--cuts N] [--states 1,2,3] [--after-exit PERCENT] [--levels L] [--seed S]\n"
    "                     [--files N] [--big N] [--big-bytes N] [--morphs N] [--max-failed-episodes N]\n"
    "                     [--dabackup PATH] [--cutfs PATH] [--work DIR] [--keep] [--keep-states] [--quiet]\n"
    "\n"
    "Cuts the power under dabackup. The dabackup home (its registry) and the data folder are on a\n"
    "cutfs mount, a FUSE file system that keeps what a power cut would leave apart from what was\n"
    "synced. Each episode changes the handset, then backs it up and cuts the power at a random\n"
    "operation of the backup (picked uniformly over the operations the last whole backup made), or\n"
    "right after it exited 0. The crash state the cut leaves (1: only what was synced survives;\n"
    "2: every name change survives, unsynced file data does not; 3: as 2, and a file renamed over\n"
    "another keeps its bytes of that rename) is put in place, then come `dabackup verify`, a backup,\n"
    "`dabackup verify` and the crash harness's checks: the backup and the second verify succeed,\n"
    "every invariant of the data folder holds, no version of a file is lost and no two adjacent\n"
    "levels hold one copy.\n"
    "\n"
    "  --cuts N              power cuts in all, one episode each, the states taken in turn (300)\n"
    "  --states LIST         the crash states to use (1,2,3); 0 is a control in which everything\n"
    "                        survives, as after a kill: it must find nothing\n"
    "  --after-exit P        percent of the cuts that come right after a backup exited 0 (25)\n"
    "  --levels L            archive levels kept (3)\n"
    "  --seed S              repeats a run's handset, states and cut points (printed first)\n"
    "  --files N, --big N, --big-bytes N   the handset: files, big files, a big file's size (150, 1, 1000000)\n"
    "  --morphs N            names that turn between file, folder and empty folder (8)\n"
    "  --max-failed-episodes N     stop after N failed episodes, 0 never (0)\n"
    "  --dabackup PATH, --cutfs PATH   the programs (the ones built beside the harness)\n"
    "  --work DIR, --keep    the work folder, and keep it (it is always kept when something failed);\n"
    "                        its events.log tells each episode's story, and traces/episode-N.log\n"
    "                        lists the operations of a failed episode's cut backup, up to the cut\n"
    "  --keep-states         keep a failed episode's crash state, and the control state 0 of the same\n"
    "                        cut, in states/episode-N of the work folder\n"
    "  --quiet               no progress line every 10 episodes\n"
    "\n"
    "Exits 0 when every check held, 1 when one failed (each failure is printed with its episode), 2 for a\n"
    "bad command line or a harness that could not start, 77 when FUSE cannot be used here (no\n"
    "/dev/fuse, or the mount failed): the message says why.\n";

namespace {

// Splits the list at its commas: "1,2,3" gives {1, 2, 3}. An empty element, as in "1,,2", after a
// trailing comma or from an empty text, makes std::stoi throw, so a list that is returned holds at
// least one state. Order and duplicates are kept: "1,1,2" names state 1 twice.
std::vector<int> States(const std::string& text) {
  std::vector<int> states;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find(',', start);
    // substr takes a length, not an end position, and the last element has no comma to measure to.
    // For "1,23" the first turn reads "1" (start 0, end 1), the second starts at 2, finds no comma
    // and reads "23", which the range check below refuses.
    const int state = std::stoi(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    // Caught in ParsePowerOptions, which writes its own message, so the text given here is not
    // shown.
    if (state < 0 || state > 3) throw std::invalid_argument("state");
    states.push_back(state);
    if (end == std::string::npos) return states;
    start = end + 1;
  }
}

}  // namespace

// `error` must point to a string: it is written without a check on failure, and left alone on
// success.
std::optional<PowerOptions> ParsePowerOptions(int argc, char** argv, std::string* error) {
  PowerOptions options;
  // These four replace whatever crashtest::Options starts with, before the arguments are read, so
  // that --files, --big, --big-bytes and --morphs can still override them.
  options.handset.files = 150;
  options.handset.big = 1;
  options.handset.bigBytes = 1000000;
  options.handset.morphs = 8;
  // Whole folders removed or emptied still find faults of the engine with plain kills (see the
  // crash harness); the power cuts test what a cut adds.
  options.handset.folderChanges = false;
  try {
    for (int i = 1; i < argc; ++i) {
      const std::string arg = argv[i];
      // The options without a value are matched before the check for a following argument. Behind
      // it, a --keep at the end of the line would be refused for lacking a value.
      if (arg == "--keep") {
        options.keep = true;
        continue;
      }
      if (arg == "--quiet") {
        options.quiet = true;
        continue;
      }
      if (arg == "--keep-states") {
        options.keepStates = true;
        continue;
      }
      // From here on an option needs a value, so the last argument cannot stand alone: "--cuts"
      // gives "--cuts needs a value", a stray "foo" gives "unknown argument foo".
      if (i + 1 >= argc) {
        *error = arg.starts_with("--") ? arg + " needs a value" : "unknown argument " + arg;
        return std::nullopt;
      }
      // Stepping i here uses up the value, so the loop goes on with the next option. A value may
      // start with a dash: "--cuts -1" is read as a number here and refused by the range check.
      const std::string v = argv[++i];
      // In the --seed branch the comma joins two assignments into one statement, which keeps the
      // else-if chain whole. seedGiven is what tells "--seed 0" from no seed at all, since the
      // field is 0 in both cases.
      if (arg == "--cuts") options.cuts = std::stol(v);
      else if (arg == "--states") options.states = States(v);
      else if (arg == "--after-exit") options.afterExitPercent = std::stoi(v);
      else if (arg == "--levels") options.levels = std::stoi(v);
      else if (arg == "--seed") options.seed = std::stoull(v), options.seedGiven = true;
      else if (arg == "--files") options.handset.files = std::stoi(v);
      else if (arg == "--big") options.handset.big = std::stoi(v);
      else if (arg == "--big-bytes") options.handset.bigBytes = std::stoull(v);
      else if (arg == "--morphs") options.handset.morphs = std::stoi(v);
      else if (arg == "--max-failed-episodes") options.maxFailedEpisodes = std::stoi(v);
      else if (arg == "--dabackup") options.dabackup = v;
      else if (arg == "--cutfs") options.cutfs = v;
      else if (arg == "--work") options.work = v;
      else {
        *error = "unknown option " + arg;
        return std::nullopt;
      }
    }
  } catch (const std::exception&) {
    *error = "a number was expected (--states takes states 0 to 3)";
    return std::nullopt;
  }
  const crashtest::Options& h = options.handset;
  // Both counts are final here, so "--big 5 --files 10" passes in either order, while "--files 10
  // --big 11" fails. Zero cuts, big files or morphs are accepted; zero files are not.
  if (h.files <= 0 || h.big < 0 || h.big > h.files || h.bigBytes < 16 || h.morphs < 0 || options.cuts < 0) {
    *error = "--files must be positive, --big at most --files, --big-bytes at least 16";
    return std::nullopt;
  }
  // Both ends of both ranges are allowed: 0 and 100 percent, 0 and 99 levels.
  if (options.afterExitPercent < 0 || options.afterExitPercent > 100 || options.levels < 0 || options.levels > 99) {
    *error = "--after-exit takes a percent, --levels 0 to 99";
    return std::nullopt;
  }
  return options;
}

}  // namespace dab::powertest
