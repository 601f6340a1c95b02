// The crash harness: backs up a changing handset folder with dabackup and stops backups with a
// signal (SIGKILL, SIGINT, SIGTERM) at random moments, from their first millisecond to the length
// of a whole run. An episode is a chain of up to --chain stopped backups, the handset changed
// before the chain and now and then between two of its backups, then one clean backup; the
// handset's fault plan refuses the fetch of a few files or answers slowly in some backups of
// either kind. After each episode it checks the data folder:
//   - the clean backup succeeds, and its only problems are fetches the plan refused;
//   - a file whose fetch was refused keeps every level's copy and record as they were;
//   - every invariant of data_folder_check.h holds, and `dabackup verify` exits 0;
//   - no copy is lost: for every plain file the Backup copy is the handset's and level n holds
//     the n-th older version that ever reached Backup, as long as the levels reach;
//   - no two adjacent levels hold one copy of a file (every version's bytes are its own).
// A stopping signal other than SIGKILL must end dabackup with exit 128 + the signal.
//
// Prints its seed first and its figures last (per archive level count, then in all); exits 1
// when a check failed (each failure is printed with its episode), 2 for a bad command line or a
// harness that could not start. `crash_harness --help` lists the options.

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "crash/check/data_folder_check.h"
#include "crash/check/level_history.h"
#include "crash/harness/fault_mix.h"
#include "crash/harness/figures.h"
#include "crash/harness/handset_model.h"
#include "crash/harness/history.h"
#include "crash/harness/options.h"
#include "crash/harness/process.h"

namespace dab::crashtest {
namespace {

using Clock = std::chrono::steady_clock;

// The levels and records of one file, to see that a refused fetch leaves them as they were.
struct FileState {
  std::vector<std::optional<std::string>> levels;
  std::set<std::tuple<int, std::int64_t, std::int64_t>> records;  // level, size, checksum

  static FileState Of(const Snapshot& snapshot, const std::string& key, int levels) {
    FileState state;
    for (int level = 0; level <= levels; ++level) state.levels.push_back(CopyBytes(snapshot, level, key));
    for (const RecordRow& record : snapshot.records)
      if (record.key == key) state.records.insert({record.level, record.size, record.checksum});
    return state;
  }
};

class Harness {
 public:
  Harness(const Options& options, int levels, std::uint64_t seed, const fs::path& work)
      : options_(options),
        levels_(levels),
        random_(seed),
        handsetRandom_(seed + 1),
        faultRandom_(seed + 2),
        process_(options_.dabackup, work / "home"),
        handset_(work / "handset", options_, handsetRandom_) {
    place_.home = work / "home";
    place_.device = "Crash";
    place_.data = work / "data";
    place_.handset = work / "handset";
    place_.levels = levels;
  }

  // Runs `kills` stopped backups in episodes; nothing when the harness could not start.
  std::optional<Figures> Run(long kills) {
    fs::create_directories(place_.home);
    log_.open(place_.home.parent_path() / "events.log");
    handset_.Create();
    for (const std::vector<std::string>& setting :
         {std::vector<std::string>{"config", "set", "device", place_.device},
          {"config", "set", "data-path", place_.data.string()},
          {"config", "set", "archive-levels", std::to_string(levels_)}}) {
      const Outcome outcome = process_.Run(setting);
      if (outcome.exitCode != 0) {
        std::cerr << "crash harness: dabackup " << setting[0] << " " << setting[1] << " " << setting[2]
                  << " failed: " << outcome.err;
        return std::nullopt;
      }
    }
    hasVerify_ = process_.Run({"--help"}).out.find("\n  verify ") != std::string::npos;

    // The first backup is measured with nothing more than its expected length: a full backup.
    runSeconds_ = 0.05 + options_.files * 0.0005;
    const auto start = Clock::now();
    for (int episode = 0; figures_.kills < kills; ++episode) {
      if (episode > 0) ChangeHandset();
      RunChain(episode, kills);
      RunCleanBackup(episode);
      ++figures_.episodes;
      if (!options_.quiet && figures_.episodes % 10 == 0) {
        std::cerr << "crash harness: levels " << levels_ << ": " << figures_.episodes << " episodes, "
                  << figures_.kills << " kills, " << figures_.failures << " failures, " << figures_.adjacentDuplicates
                  << " adjacent duplicates\n";
      }
      if (options_.maxFailedEpisodes > 0 && figures_.failedEpisodes >= options_.maxFailedEpisodes) {
        std::cerr << "crash harness: levels " << levels_ << ": " << figures_.failedEpisodes
                  << " episodes failed, stopping\n";
        break;
      }
    }
    figures_.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    figures_.files = handset_.plain().size();
    if (!hasVerify_) std::cout << "crash harness: no verify command in this build\n";
    return figures_;
  }

 private:
  int Pick(int below) { return static_cast<int>(std::uniform_int_distribution<int>(0, below - 1)(random_)); }

  std::vector<std::string> BackupArgs() const {
    return {"backup", "--handset", place_.handset.string(), "--drives", "C", "--no-progress", "--json"};
  }

  void ChangeHandset() {
    const Handset::ChangeCount count = handset_.Change();
    log_ << "handset changed: " << count.files << " files, " << count.morphs << " names turned";
    for (const std::string& note : count.notes) log_ << ", " << note;
    log_ << "\n";
    figures_.foldersRemoved += count.foldersRemoved;
    figures_.foldersEmptied += count.foldersEmptied;
    figures_.morphs += count.morphs;
  }

  FaultChoice Faults() {
    FaultChoice faults = ChooseFaults(options_, handset_, faultRandom_);
    if (!faults.refused.empty()) ++figures_.refusingPlans;
    if (faults.delayMs > 0) ++figures_.slowPlans;
    return faults;
  }

  int PickSignal() {
    int total = 0;
    for (const SignalWeight& s : options_.signals) total += s.weight;
    int at = Pick(total);
    for (const SignalWeight& s : options_.signals) {
      if (at < s.weight) return s.signal;
      at -= s.weight;
    }
    return SIGKILL;
  }

  // Up to --chain stopped backups over the same change, the handset changed between some.
  void RunChain(int episode, long kills) {
    const int length = 1 + Pick(options_.chain);
    for (int c = 0; c < length && figures_.kills < kills; ++c) {
      if (c > 0 && Pick(100) < options_.changeBetweenPercent) {
        ChangeHandset();
        ++figures_.changesBetweenKills;
      }
      const FaultChoice faults = Faults();
      const double fraction = std::uniform_real_distribution<double>(0.0, 1.1)(random_);
      const Stop stop{std::chrono::microseconds(static_cast<long long>(fraction * runSeconds_ * 1e6)), PickSignal()};
      const Outcome outcome = process_.Run(BackupArgs(), faults.plan, stop);
      LogRun(episode, "stopped", faults, outcome, &stop);
      ++figures_.kills;
      SignalFigures& f = figures_.signals[stop.signal];
      ++f.sent;
      if (outcome.signalSent) {
        ++f.struck;
        CheckStop(episode, stop.signal, outcome);
      } else {
        ++f.finishedFirst;
        MeasureWholeRun(outcome.seconds);
      }
      Observe(episode);
    }
  }

  void MeasureWholeRun(double seconds) { runSeconds_ = std::max(0.02, 0.7 * runSeconds_ + 0.3 * seconds); }

  // SIGINT and SIGTERM stop a backup cleanly: exit 128 + the signal, or the signal itself when it
  // came before dabackup had set its handlers or after it had put them away.
  void CheckStop(int episode, int signal, const Outcome& outcome) {
    if (outcome.hung) {
      ++figures_.badStops;
      Fail(episode, SignalName(signal) + " did not stop dabackup within " +
                        std::to_string(Process::kStopWait.count()) + " s");
      return;
    }
    if (signal == SIGKILL || outcome.endSignal == signal || outcome.exitCode == 128 + signal) return;
    if (outcome.exitCode == 0 || outcome.exitCode == 23) return;  // the signal came as it ended
    ++figures_.badStops;
    Fail(episode, SignalName(signal) + " ended dabackup with " +
                      (outcome.endSignal != 0 ? SignalName(outcome.endSignal) : "exit " + std::to_string(outcome.exitCode)) +
                      ": " + outcome.err.substr(0, 300));
  }

  void RunCleanBackup(int episode) {
    const FaultChoice faults = Faults();
    const Snapshot before = TakeSnapshot(place_);
    // With nothing left to finish (a mark alone only asks for the sweep of temporaries), the
    // clean backup may change no copy or record of a file whose fetch it could not make.
    const bool settled = before.pendingChanges == 0 && before.journalEntries == 0;
    const Outcome clean = process_.Run(BackupArgs(), faults.plan);
    LogRun(episode, "clean", faults, clean, nullptr);
    MeasureWholeRun(clean.seconds);
    const std::set<std::string> refused = CheckCleanRun(episode, clean, faults);
    if (!refused.empty()) ++figures_.cleanRunsWithRefusals;
    Observe(episode);
    const Snapshot after = TakeSnapshot(place_);
    if (settled) CheckRefusedKeptTheirLevels(episode, refused, before, after);
    CheckEpisode(episode, after, refused);
  }

  // One line of the work folder's events.log, so that a failure's story can be read back.
  void LogRun(int episode, const char* kind, const FaultChoice& faults, const Outcome& outcome, const Stop* stop) {
    log_ << "episode " << episode << ": " << kind << " backup";
    if (stop) {
      log_ << ", " << SignalName(stop->signal) << " after " << stop->after.count() / 1000.0 << " ms"
           << (outcome.signalSent ? "" : " (it had ended)");
    }
    if (!faults.plan.empty()) log_ << ", faults " << faults.plan;
    log_ << ": " << (outcome.endSignal != 0 ? SignalName(outcome.endSignal) : "exit " + std::to_string(outcome.exitCode))
         << " in " << outcome.seconds * 1000 << " ms" << std::endl;
  }

  void Fail(int episode, const std::string& what) {
    log_ << "episode " << episode << " failed: " << what << "\n";
    ++figures_.failures;
    if (failuresSeen_.insert(what).second) ++figures_.distinctFailures;
    if (episode != lastFailedEpisode_) {
      printedInEpisode_ = 0;
      ++figures_.failedEpisodes;
    }
    lastFailedEpisode_ = episode;
    if (++printedInEpisode_ <= kPrintedPerEpisode)
      std::cout << "levels " << levels_ << ", episode " << episode << ": " << what << "\n";
    if (printedInEpisode_ == kPrintedPerEpisode + 1)
      std::cout << "levels " << levels_ << ", episode " << episode << ": ... (more)\n";
  }

  // The plain files whose fetch the plan refused and the clean backup reported; a failure for
  // anything else it reported or any other end than success.
  std::set<std::string> CheckCleanRun(int episode, const Outcome& clean, const FaultChoice& faults) {
    std::set<std::string> refused;
    const nlohmann::json report = nlohmann::json::parse(clean.out, nullptr, false);
    const nlohmann::json problems =
        report.is_object() ? report.value("problems", nlohmann::json::array()) : nlohmann::json::array();
    bool unexpected = false;
    for (const nlohmann::json& problem : problems) {
      const std::string path = problem.is_object() ? problem.value("path", std::string()) : std::string();
      bool planned = false;
      for (const std::string& file : faults.refused) {
        if (Lower(Handset::HandsetPath(file)) == Lower(path) && problem.value("kind", 0) == 4) {
          refused.insert(file);
          planned = true;
        }
      }
      unexpected = unexpected || !planned;
    }
    const int expectedExit = problems.empty() ? 0 : 23;
    if (clean.exitCode != expectedExit || report.is_discarded() || report.value("result", -1) != 0 || unexpected) {
      ++figures_.failedCleanRuns;
      Fail(episode, "the clean backup did not succeed: exit " + std::to_string(clean.exitCode) +
                        (faults.plan.empty() ? "" : " (faults " + faults.plan + ")") + ", " +
                        (report.is_discarded() ? clean.out.substr(0, 200) : report.dump().substr(0, 600)) + " " +
                        clean.err.substr(0, 400));
    }
    return refused;
  }

  void CheckRefusedKeptTheirLevels(int episode, const std::set<std::string>& refused, const Snapshot& before,
                                   const Snapshot& after) {
    for (const std::string& path : refused) {
      const std::string key = "internal/" + Lower(path);
      const FileState was = FileState::Of(before, key, levels_), is = FileState::Of(after, key, levels_);
      for (int level = 0; level <= levels_; ++level) {
        if (was.levels[level] == is.levels[level]) continue;
        Fail(episode, "the fetch of " + path + " was refused, yet its copy at level " + std::to_string(level) +
                          " changed");
      }
      if (was.records != is.records) Fail(episode, "the fetch of " + path + " was refused, yet its records changed");
    }
  }

  // What reached Backup: a version of a file that is new there joins the file's history.
  void Observe(int episode) {
    for (const auto& [path, file] : handset_.plain()) plainKeys_.insert(PlainKey(path));
    for (const std::string& problem : RecordReached(TakeSnapshot(place_), handset_.plain())) Fail(episode, problem);
  }

  void CheckEpisode(int episode, const Snapshot& snapshot, const std::set<std::string>& refused) {
    for (const std::string& path : refused) place_.refused.insert("internal/" + Lower(path));
    for (const std::string& problem : CheckInvariants(place_, snapshot)) Fail(episode, problem);
    place_.refused.clear();
    if (hasVerify_ && episode % options_.verifyEvery == 0) {
      const Outcome verify = process_.Run({"verify", "--json"});
      if (verify.exitCode != 0) {
        ++figures_.verifyFailures;
        Fail(episode, "dabackup verify exited " + std::to_string(verify.exitCode) + ": " + verify.out.substr(0, 600));
      }
    }
    for (const AdjacentDuplicate& duplicate : FindAdjacentDuplicates(snapshot, levels_)) {
      if (!DuplicateCounts(duplicate.key)) continue;
      ++figures_.adjacentDuplicates;
      if (duplicatedKeys_.insert(duplicate.key).second) ++figures_.duplicatedFiles;
      Fail(episode, "adjacent duplicate: " + (duplicate.level == 0 ? std::string("Backup") : "level " + std::to_string(duplicate.level)) +
                        " and level " + std::to_string(duplicate.level + 1) + " hold the same copy of " + duplicate.key);
    }
    // No version lost: the levels hold the newest versions that reached Backup, in order.
    for (const std::string& problem : CheckHistory(snapshot, handset_.plain(), levels_, refused)) Fail(episode, problem);
  }

  bool DuplicateCounts(const std::string& key) {
    switch (options_.duplicates) {
      case Options::Duplicates::kAll: return true;
      case Options::Duplicates::kNone: return false;
      case Options::Duplicates::kPlain: break;
    }
    return plainKeys_.contains(key);
  }

  const Options& options_;
  int levels_;
  // Three streams, so that the handset's changes and the stops repeat with the seed whatever
  // the files the fault plans choose (which depend on what earlier backups got done).
  std::mt19937_64 random_;  // chains, signals, moments
  std::mt19937_64 handsetRandom_;
  std::mt19937_64 faultRandom_;
  Process process_;
  Handset handset_;
  Place place_;
  std::ofstream log_;
  bool hasVerify_ = false;
  double runSeconds_ = 0;
  static constexpr int kPrintedPerEpisode = 8;
  int lastFailedEpisode_ = -1;
  int printedInEpisode_ = 0;
  std::set<std::string> plainKeys_;       // the LevelTree keys of the plain files
  std::set<std::string> duplicatedKeys_;
  std::set<std::string> failuresSeen_;  // files found at two adjacent levels at least once
  Figures figures_;
};

// One seed for each level count, from the run's seed: `--seed S --levels L` repeats that part.
std::uint64_t SeedOfLevels(std::uint64_t seed, int levels) {
  return seed ^ (0x9E3779B97F4A7C15ull * static_cast<std::uint64_t>(levels + 1));
}

void RemoveWorkFolder(const fs::path& work) {
  std::error_code ignored;
  for (auto it = fs::recursive_directory_iterator(work, ignored); it != fs::recursive_directory_iterator();
       it.increment(ignored))
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(work, ignored);
}

}  // namespace
}  // namespace dab::crashtest

int main(int argc, char** argv) {
  using namespace dab::crashtest;
  if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
    std::cout << kUsage;
    return 0;
  }
  std::string error;
  std::optional<Options> parsed = ParseOptions(argc, argv, &error);
  if (!parsed) {
    std::cerr << "crash harness: " << error << "\n" << kUsage;
    return 2;
  }
  Options options = std::move(*parsed);
  if (options.dabackup.empty()) options.dabackup = DABACKUP_BINARY;
  if (!options.seedGiven) options.seed = std::random_device{}() ^ static_cast<std::uint64_t>(::getpid());
  bool madeWork = false;
  if (options.work.empty()) {
    std::string pattern = (fs::temp_directory_path() / "dabackup-crash-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return 2;
    options.work = pattern;
    madeWork = true;
  }
  std::cout << "crash harness: seed " << options.seed << ", " << options.kills << " kills planned, work folder "
            << options.work.string() << std::endl;

  Figures total;
  const long counts = static_cast<long>(options.levels.size());
  for (std::size_t i = 0; i < options.levels.size(); ++i) {
    const int levels = options.levels[i];
    const long kills = options.kills / counts + (static_cast<long>(i) < options.kills % counts ? 1 : 0);
    const fs::path work = counts == 1 ? options.work : options.work / ("levels-" + std::to_string(levels) + "-" + std::to_string(i));
    const std::optional<Figures> figures = Harness(options, levels, SeedOfLevels(options.seed, levels), work).Run(kills);
    if (!figures) return 2;
    std::cout << "crash harness: levels " << levels << ", seed " << options.seed << ": " << figures->Describe()
              << std::endl;
    total.Add(*figures);
  }
  if (counts > 1) std::cout << "crash harness: in all, seed " << options.seed << ": " << total.Describe() << "\n";
  const int status = total.failures == 0 ? 0 : 1;
  if (madeWork && !options.keep && status == 0) {
    RemoveWorkFolder(options.work);
  } else if (status != 0) {
    std::cout << "crash harness: the work folder is kept: " << options.work.string() << "\n";
  }
  return status;
}
