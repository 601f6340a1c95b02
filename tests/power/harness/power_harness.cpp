// The power-cut harness: backs up a changing handset with dabackup, its home (the registry) and
// its data folder on a cutfs mount, and cuts the power under the backups. An episode:
//   1. the handset changes (not before the first, a full backup);
//   2. the mount is made anew, so that everything on it is durable, and a backup runs; the power
//      is cut at an operation picked uniformly over the operations of the last whole backup, or
//      right after the backup exited 0 (--after-exit percent of the cuts, the first one always);
//      the backup is killed at the cut;
//   3. the crash state of the episode (the states taken in turn) is put in place of the home and
//      the data folder, and on a new mount come `dabackup verify` (what it finds is counted, not a
//      failure: nothing has mended the cut yet), a backup, `dabackup verify`, and the checks:
//      the backup succeeds with no problem, the second verify exits 0, every invariant of the
//      crash checker holds, no plain file's version is lost or out of its level, and no two
//      adjacent levels hold one copy of a plain file.
// Prints its seed first and its figures last (per crash state, then in all); exits 1 when a check
// failed, 2 for a bad command line or a harness that could not start, 77 when FUSE cannot be
// used here. `power_harness --help` lists the options.

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "crash/check/data_folder_check.h"
#include "crash/check/level_history.h"
#include "crash/harness/handset_model.h"
#include "crash/harness/history.h"
#include "crash/harness/process.h"
#include "power/harness/cut_mount.h"
#include "power/harness/power_figures.h"
#include "power/harness/power_options.h"

namespace dab::powertest {
namespace {

using Clock = std::chrono::steady_clock;
using crashtest::Outcome;
using crashtest::Snapshot;

constexpr int kSkipped = 77;
constexpr int kPrintedPerEpisode = 6;
// A backup that the cut does not reach within this time is taken as hung.
constexpr std::chrono::seconds kRunLimit{600};

const char* StateName(int state) {
  switch (state) {
    case 0: return "state 0 (the control: everything survives)";
    case 1: return "state 1 (only what was synced)";
    case 2: return "state 2 (names survive, unsynced data does not)";
    default: return "state 3 (as 2, a file renamed over another keeps its bytes)";
  }
}

std::string Describe(const Outcome& outcome) {
  return outcome.endSignal != 0 ? "signal " + std::to_string(outcome.endSignal)
                                : "exit " + std::to_string(outcome.exitCode);
}

class PowerHarness {
 public:
  PowerHarness(const PowerOptions& options, const fs::path& work)
      : options_(options),
        work_(work),
        random_(options.seed),
        handsetRandom_(options.seed + 1),
        mount_(MountPlace{options.cutfs, work / "backing", work / "mnt", work / "store", work / "out", work / "cutfs.log"}),
        process_(options.dabackup, work / "mnt" / "home", work / "outputs"),
        handset_(work / "handset", options_.handset, handsetRandom_) {
    place_.home = work / "mnt" / "home";
    place_.device = "Power";
    place_.data = work / "mnt" / "data";
    place_.handset = work / "handset";
    place_.levels = options.levels;
  }

  // The exit status of the whole run.
  int Run() {
    fs::create_directories(work_ / "outputs");
    log_.open(work_ / "events.log");
    if (const auto why = mount_.Mount()) {
      std::cout << "power harness: skipped: " << *why << "\n";
      return kSkipped;
    }
    handset_.Create();
    fs::create_directories(place_.home);
    for (const std::vector<std::string>& setting :
         {std::vector<std::string>{"config", "set", "device", place_.device},
          {"config", "set", "data-path", place_.data.string()},
          {"config", "set", "archive-levels", std::to_string(options_.levels)}}) {
      const Outcome outcome = process_.Run(setting);
      if (outcome.exitCode != 0) {
        std::cerr << "power harness: dabackup " << setting[0] << " " << setting[1] << " " << setting[2]
                  << " failed: " << outcome.err;
        return 2;
      }
    }
    mount_.Unmount();

    const auto start = Clock::now();
    for (long cut = 0; cut < options_.cuts; ++cut) {
      const int state = options_.states[static_cast<std::size_t>(cut) % options_.states.size()];
      if (!Episode(cut, state)) return 2;
      if (!options_.quiet && (cut + 1) % 10 == 0) {
        std::cerr << "power harness: " << cut + 1 << " cuts, " << Total().failures << " failures\n";
      }
      if (options_.maxFailedEpisodes > 0 && Total().failedEpisodes >= options_.maxFailedEpisodes) {
        std::cout << "power harness: " << Total().failedEpisodes << " episodes failed, stopping\n";
        break;
      }
    }
    figures_[0].seconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (const auto& [state, figures] : figures_) {
      if (state == 0) continue;
      std::cout << "power harness: " << StateName(state) << ", seed " << options_.seed << ": " << figures.Describe()
                << "\n";
    }
    const PowerFigures total = Total();
    std::cout << "power harness: in all, seed " << options_.seed << ": " << total.Describe() << std::endl;
    return total.failures == 0 ? 0 : 1;
  }

 private:
  int Pick(long below) { return static_cast<int>(std::uniform_int_distribution<long>(0, below - 1)(random_)); }

  PowerFigures Total() const {
    PowerFigures total;
    for (const auto& [state, figures] : figures_) total.Add(figures);
    return total;
  }

  std::vector<std::string> BackupArgs() const {
    return {"backup", "--handset", place_.handset.string(), "--drives", "C", "--no-progress", "--json"};
  }

  // One cut and what follows it; false when the harness cannot go on.
  bool Episode(long episode, int state) {
    PowerFigures& f = figures_[state];
    ++f.cuts;
    episode_ = episode;
    state_ = state;
    if (episode > 0) {
      const crashtest::Handset::ChangeCount count = handset_.Change();
      log_ << "episode " << episode << ": handset changed: " << count.files << " files, " << count.morphs
           << " names turned\n";
    }
    // The operations of the backup that is cut, kept when the episode fails.
    const fs::path trace = work_ / "traces" / ("episode-" + std::to_string(episode) + ".log");
    fs::create_directories(trace.parent_path());
    if (!MountOrFail(trace)) return false;
    CutTheRun(f);
    const std::string outcome = mount_.CutOutcome();
    log_ << "episode " << episode << ": cut, " << StateName(state) << ": " << outcome << std::endl;
    if (!outcome.starts_with("ops ")) {
      ++f.stateErrors;
      Fail("cutfs did not make the crash state: " + outcome);
      mount_.Unmount();
      return true;
    }
    mount_.Unmount();
    const fs::path kept = work_ / "states" / ("episode-" + std::to_string(episode));
    if (options_.keepStates) {
      // The state put in place and the control, to compare when the episode fails.
      fs::create_directories(kept);
      for (int copied : std::set<int>{0, state})
        fs::copy(mount_.StateFolder(copied), kept / ("state" + std::to_string(copied)),
                 fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    }
    // The crash state takes the place of the home and the data folder.
    fs::remove_all(work_ / "backing");
    fs::rename(mount_.StateFolder(state), work_ / "backing");
    if (!MountOrFail()) return false;
    CheckRecovery(f);
    mount_.Unmount();
    if (lastFailedEpisode_ != episode) {
      fs::remove(trace);
      fs::remove_all(kept);
    }
    return true;
  }

  bool MountOrFail(const std::optional<fs::path>& trace = std::nullopt) {
    if (const auto why = mount_.Mount(trace)) {
      std::cerr << "power harness: episode " << episode_ << ": " << *why << "\n";
      return false;
    }
    return true;
  }

  // Runs the episode's backup and cuts the power in it, or right after it.
  void CutTheRun(PowerFigures& f) {
    const bool afterExit = episode_ == 0 || wholeRunOperations_ <= 0 || Pick(100) < options_.afterExitPercent;
    if (afterExit) {
      const Outcome run = process_.Run(BackupArgs());
      log_ << "episode " << episode_ << ": backup " << Describe(run) << " in " << run.seconds * 1000 << " ms, "
           << mount_.Operations() << " operations, cut after its exit\n";
      if (!Succeeded(run)) {
        ++f.failedBackups;
        Fail("the backup before the cut did not succeed: " + Describe(run) + " " + run.out.substr(0, 300) + " " +
             run.err.substr(0, 300));
      } else {
        wholeRunOperations_ = mount_.Operations();
      }
      ++f.cutsAfterExit;
      cutAfterExit_ = true;
      mount_.Command("cut");
      return;
    }
    // Uniform over the operations of a whole backup, and a tenth beyond, so that some runs end
    // first and tell how long a whole one is now.
    const long at = 1 + Pick(wholeRunOperations_ + wholeRunOperations_ / 10 + 1);
    mount_.Command("arm " + std::to_string(at));
    crashtest::Stop stop;
    stop.after = kRunLimit;
    stop.signal = SIGKILL;
    stop.when = [this] { return mount_.CutDone(); };
    const Outcome run = process_.Run(BackupArgs(), {}, stop);
    const bool struck = mount_.CutDone();
    log_ << "episode " << episode_ << ": backup cut at operation " << at << ": " << Describe(run) << " in "
         << run.seconds * 1000 << " ms" << (struck ? "" : " (it ended first)") << "\n";
    if (run.hung) Fail("the backup neither ended nor reached operation " + std::to_string(at) + " within " +
                       std::to_string(kRunLimit.count()) + " s");
    cutAfterExit_ = !struck;
    if (struck) {
      ++f.cutsInRun;
      return;
    }
    if (!Succeeded(run)) {
      ++f.failedBackups;
      Fail("the backup before the cut did not succeed: " + Describe(run) + " " + run.err.substr(0, 300));
    } else {
      wholeRunOperations_ = mount_.Operations();
    }
    ++f.cutsAfterExit;
    mount_.Command("cut");
  }

  // A backup that ended with success and no problem (the handset refuses nothing here).
  static bool Succeeded(const Outcome& run) {
    const nlohmann::json report = nlohmann::json::parse(run.out, nullptr, false);
    return run.exitCode == 0 && report.is_object() && report.value("result", -1) == 0 &&
           report.value("problems", nlohmann::json::array()).empty();
  }

  void CheckRecovery(PowerFigures& f) {
    const long lostBefore = f.versionsLost;
    const Outcome first = process_.Run({"verify", "--json"});
    if (first.exitCode != 0) {
      ++f.firstVerifyFound;
      log_ << "episode " << episode_ << ": verify after the cut: " << Describe(first) << ": "
           << first.out.substr(0, 400) << "\n";
      // A backup that said it was done has everything on stable storage: nothing is left to mend.
      if (cutAfterExit_) {
        ++f.verifyFailures;
        Fail("dabackup verify right after a cut that came after the backup exited 0: " + Describe(first) + ": " +
             first.out.substr(0, 600));
      }
    }
    const Outcome backup = process_.Run(BackupArgs());
    log_ << "episode " << episode_ << ": next backup " << Describe(backup) << " in " << backup.seconds * 1000
         << " ms\n";
    if (!Succeeded(backup)) {
      ++f.failedBackups;
      Fail("the backup after the cut did not succeed: " + Describe(backup) + " " + backup.out.substr(0, 400) + " " +
           backup.err.substr(0, 300));
    }
    const Outcome second = process_.Run({"verify", "--json"});
    if (second.exitCode != 0 && NewFindings(second)) {
      ++f.verifyFailures;
      Fail("dabackup verify after the next backup: " + Describe(second) + ": " + second.out.substr(0, 600));
    }
    const Snapshot snapshot = crashtest::TakeSnapshot(place_);
    for (const std::string& problem : crashtest::RecordReached(snapshot, handset_.plain()))
      if (FirstTime(problem)) Fail(problem);
    for (const std::string& problem : crashtest::CheckInvariants(place_, snapshot)) {
      if (!FirstTime(problem)) continue;
      ++f.invariantProblems;
      Fail(problem);
    }
    std::set<std::string> plainKeys;
    for (const auto& [path, file] : handset_.plain()) plainKeys.insert(crashtest::PlainKey(path));
    for (const crashtest::AdjacentDuplicate& duplicate : crashtest::FindAdjacentDuplicates(snapshot, options_.levels)) {
      if (!plainKeys.contains(duplicate.key)) continue;
      const std::string problem = "adjacent duplicate: levels " + std::to_string(duplicate.level) + " and " +
                                  std::to_string(duplicate.level + 1) + " hold the same copy of " + duplicate.key;
      if (!FirstTime(problem)) continue;
      ++f.adjacentDuplicates;
      Fail(problem);
    }
    for (auto& [path, file] : handset_.plain()) {
      const std::map<std::string, crashtest::Handset::Plain> one{{path, file}};
      const std::vector<std::string> problems = crashtest::CheckHistory(snapshot, one, options_.levels, {});
      for (const std::string& problem : problems) {
        if (!FirstTime(problem)) continue;
        if (problem.find(" at Backup: ") != std::string::npos) ++f.badBackupCopies;
        else ++f.versionsLost;
        Fail(problem);
      }
      if (!problems.empty()) Rebase(snapshot, path, file);
    }
    if (f.versionsLost > lostBefore) ++(cutAfterExit_ ? f.lossyCutsAfterExit : f.lossyCutsInRun);
  }

  // Whether a verify that failed found something an earlier episode's verify did not (or found
  // nothing it could name).
  bool NewFindings(const Outcome& verify) {
    const nlohmann::json report = nlohmann::json::parse(verify.out, nullptr, false);
    const nlohmann::json findings =
        report.is_object() ? report.value("findings", nlohmann::json::array()) : nlohmann::json::array();
    bool found = findings.empty();
    for (const nlohmann::json& finding : findings) {
      if (!finding.is_object()) continue;
      found = FirstTime("verify: " + finding.value("path", std::string()) + ": " + finding.value("kind", std::string()) +
                        ": " + finding.value("detail", std::string())) ||
              found;
    }
    return found;
  }

  // A problem that an earlier episode found already (a lost version stays lost) is not counted
  // again: the figures tell what each cut did.
  bool FirstTime(const std::string& problem) { return reported_.insert(problem).second; }

  // After a loss, the file's history becomes what its levels hold, so that the next episodes
  // find only what they lose themselves. A file with a gap in its levels keeps its history (the
  // problems it brings are known already).
  void Rebase(const Snapshot& snapshot, const std::string& path, crashtest::Handset::Plain& file) {
    const std::string key = crashtest::PlainKey(path);
    std::vector<std::string> held;
    const auto backup = crashtest::CopyBytes(snapshot, 0, key);
    if (backup && file.present && *backup == file.written.back()) held.push_back(*backup);
    bool gap = false;
    for (int level = 1; level <= options_.levels; ++level) {
      const auto bytes = crashtest::CopyBytes(snapshot, level, key);
      if (!bytes) {
        gap = true;
      } else if (gap) {
        return;
      } else {
        held.push_back(*bytes);
      }
    }
    file.reached = held;
    log_ << "episode " << episode_ << ": the history of " << path << " is what its levels hold now\n";
  }

  void Fail(const std::string& what) {
    PowerFigures& f = figures_[state_];
    log_ << "episode " << episode_ << " failed: " << what << "\n";
    ++f.failures;
    if (episode_ != lastFailedEpisode_) {
      printedInEpisode_ = 0;
      ++f.failedEpisodes;
    }
    lastFailedEpisode_ = episode_;
    if (++printedInEpisode_ <= kPrintedPerEpisode)
      std::cout << "episode " << episode_ << ", " << StateName(state_) << ": " << what << "\n";
    if (printedInEpisode_ == kPrintedPerEpisode + 1) std::cout << "episode " << episode_ << ": ... (more)\n";
  }

  const PowerOptions& options_;
  fs::path work_;
  std::mt19937_64 random_;         // states, cut points
  std::mt19937_64 handsetRandom_;  // the handset's changes
  CutMount mount_;
  crashtest::Process process_;
  crashtest::Handset handset_;
  crashtest::Place place_;
  std::ofstream log_;
  long wholeRunOperations_ = 0;
  bool cutAfterExit_ = false;  // the episode's cut came after the backup had exited
  long episode_ = 0;
  int state_ = 1;
  long lastFailedEpisode_ = -1;
  int printedInEpisode_ = 0;
  std::set<std::string> reported_;
  std::map<int, PowerFigures> figures_{{0, {}}};  // 0 holds the run's time alone
};

}  // namespace
}  // namespace dab::powertest

int main(int argc, char** argv) {
  using namespace dab::powertest;
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::cout << kPowerUsage;
    return 0;
  }
  std::string error;
  std::optional<PowerOptions> parsed = ParsePowerOptions(argc, argv, &error);
  if (!parsed) {
    std::cerr << "power harness: " << error << "\n" << kPowerUsage;
    return 2;
  }
  PowerOptions options = std::move(*parsed);
  if (options.dabackup.empty()) options.dabackup = DABACKUP_BINARY;
  if (options.cutfs.empty()) options.cutfs = CUTFS_BINARY;
  if (!options.seedGiven) options.seed = std::random_device{}() ^ static_cast<std::uint64_t>(::getpid());
  if (const auto why = FuseUnavailable()) {
    std::cout << "power harness: skipped: " << *why << " (FUSE is needed for cutfs)\n";
    return 77;
  }
  bool madeWork = false;
  if (options.work.empty()) {
    std::string pattern = (fs::temp_directory_path() / "dabackup-power-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return 2;
    options.work = pattern;
    madeWork = true;
  }
  options.work = fs::absolute(options.work);
  std::cout << "power harness: seed " << options.seed << ", " << options.cuts << " cuts planned, work folder "
            << options.work.string() << std::endl;
  int status = 2;
  try {
    PowerHarness harness(options, options.work);
    status = harness.Run();
  } catch (const std::exception& e) {  // unmounted by then
    std::cerr << "power harness: " << e.what() << "\n";
    status = 2;
  }
  if (madeWork && !options.keep && (status == 0 || status == 77)) {
    std::error_code ignored;
    fs::remove_all(options.work, ignored);
  } else if (status != 0 && status != 77) {
    std::cout << "power harness: the work folder is kept: " << options.work.string() << "\n";
  }
  return status;
}
