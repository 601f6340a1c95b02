// The crash harness: backs up a changing handset folder with dabackup, kills the process with
// SIGKILL at random moments (from its first millisecond to the length of a whole run), and
// after the crashes of each episode and one clean run checks the data folder:
//   - the clean run succeeds and reports no problem;
//   - every invariant of data_folder_check.h holds (and `dabackup verify` agrees, when the build
//     has it);
//   - no copy is lost: for every file that was only ever a file, the Backup copy is the
//     handset's and level n holds the n-th older version that ever reached Backup, as long as
//     the levels reach (a version leaves only by the oldest level's discard).
// The handset has a few thousand files in nested folders, some of them megabytes long; between
// episodes files change (their time, or only their size within the same second), vanish,
// reappear and are added, and some names turn from file to folder to empty folder and back.
//
//   crash_harness [--kills N] [--seed S] [--files N] [--big N] [--big-bytes N] [--levels N]
//                 [--crashes-per-episode N] [--same-second-changes 0|1] [--max-failed-episodes N]
//                 [--morphs N] [--verify-every N] [--dabackup PATH] [--work DIR] [--keep] [--quiet]
//
// Prints its seed first and its figures last; exits 1 when an invariant failed (each failure is
// printed with its episode), 2 for a bad command line or a harness that could not start.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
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
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "crash/check/data_folder_check.h"

extern char** environ;

namespace dab::crashtest {
namespace {

using Clock = std::chrono::steady_clock;

struct Options {
  long kills = 500;
  std::uint64_t seed = 0;
  bool seedGiven = false;
  int files = 3000;
  int big = 12;
  std::uint64_t bigBytes = 4 << 20;
  int levels = 3;
  int crashesPerEpisode = 3;
  bool sameSecondChanges = true;  // changes of a file's size alone, within the same second
  int maxFailedEpisodes = 10;     // 0: go on whatever fails
  int morphs = 24;                // names that turn from file to folder to empty folder and back
  int verifyEvery = 1;            // `dabackup verify` after every N-th episode
  std::string dabackup = DABACKUP_BINARY;
  fs::path work;
  bool keep = false;
  bool quiet = false;
};

struct Outcome {
  bool killed = false;  // the kill struck while the process ran
  int exitCode = -1;
  std::string out;
  std::string err;
  double seconds = 0;
};

class Process {
 public:
  Process(const Options& options, const fs::path& home) : options_(options), home_(home) {}

  // Runs dabackup with `args`; with `killAfter`, sends SIGKILL once that much time has passed.
  Outcome Run(std::vector<std::string> args, std::optional<std::chrono::microseconds> killAfter = std::nullopt) const {
    args.insert(args.begin(), {options_.dabackup, "--home", home_.string()});
    const fs::path out = home_ / ".out", err = home_ / ".err";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
      if (!std::string_view(*e).starts_with("DABACKUP_HOME=")) env.emplace_back(*e);
    }
    env.push_back("DABACKUP_HOME=" + home_.string());
    std::vector<char*> envp, argv;
    for (auto& s : env) envp.push_back(s.data());
    envp.push_back(nullptr);
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    Outcome outcome;
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, options_.dabackup.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) {
      posix_spawn_file_actions_destroy(&actions);
      outcome.err = "cannot start " + options_.dabackup;
      return outcome;
    }
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (killAfter) {
      const auto deadline = start + *killAfter;
      for (;;) {
        if (waitpid(pid, &status, WNOHANG) == pid) break;
        if (Clock::now() >= deadline) {
          kill(pid, SIGKILL);
          waitpid(pid, &status, 0);
          break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    } else {
      waitpid(pid, &status, 0);
    }
    outcome.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    outcome.killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    outcome.out = ReadBytes(out);
    outcome.err = ReadBytes(err);
    return outcome;
  }

 private:
  const Options& options_;
  fs::path home_;
};

// The handset folder and what the harness did to it.
class Handset {
 public:
  Handset(const fs::path& root, const Options& options, std::mt19937_64& random)
      : drive_(root / "C"), options_(options), random_(random) {}

  void Create() {
    fs::create_directories(drive_);
    for (int i = 0; i < options_.files; ++i) AddPlain(PlainPath(i), i < options_.big);
    for (int i = 0; i < options_.morphs; ++i) morphs_.push_back({"m" + std::to_string(i), 0, 0});
    for (Morph& morph : morphs_) ApplyMorph(morph);
  }

  // The changes between two episodes.
  void Change() {
    const int changes = 1 + Pick(std::max(2, options_.files / 40));
    for (int n = 0; n < changes; ++n) {
      auto it = plain_.begin();
      std::advance(it, Pick(static_cast<int>(plain_.size())));
      Plain& file = it->second;
      if (!file.present) {
        Write(it->first, file, /*newTime=*/true);
      } else if (Pick(25) == 0) {
        fs::remove(drive_ / it->first);
        file.present = false;
      } else {
        // Mostly a new time; sometimes only the size changes within the same second.
        Write(it->first, file, /*newTime=*/!options_.sameSecondChanges || Pick(8) != 0);
      }
    }
    if (Pick(3) == 0) AddPlain(PlainPath(nextPlain_++), false);
    for (Morph& morph : morphs_) {
      if (Pick(4) != 0) continue;
      morph.state = (morph.state + 1) % 3;
      ApplyMorph(morph);
    }
  }

  struct Plain {
    bool present = false;
    bool big = false;
    int version = 0;
    std::int64_t secondsOffset = 0;     // the file's time, from the harness's epoch
    std::vector<std::string> written;   // every content it ever had
    std::vector<std::string> reached;   // the contents that reached Backup, newest first
  };
  std::map<std::string, Plain>& plain() { return plain_; }

 private:
  struct Morph {
    std::string name;
    int state;  // 0 a file, 1 a folder with files, 2 an empty folder
    int version;
  };

  int Pick(int below) { return static_cast<int>(std::uniform_int_distribution<int>(0, below - 1)(random_)); }

  std::string PlainPath(int i) const {
    return "d" + std::to_string(i % 23) + "/s" + std::to_string((i / 23) % 7) + "/f" + std::to_string(i) + ".dat";
  }

  std::string Content(const std::string& path, int version, bool big) {
    std::uint64_t size = big ? options_.bigBytes / 4 + random_() % (options_.bigBytes - options_.bigBytes / 4)
                             : (Pick(10) == 0 ? 4096 + random_() % 60000 : random_() % 3000);
    std::string content = path + " version " + std::to_string(version) + "\n";
    content.reserve(content.size() + size);
    std::uint64_t x = random_();
    for (std::uint64_t i = 0; i < size; ++i) {
      x = x * 6364136223846793005ull + 1442695040888963407ull;
      content.push_back(static_cast<char>(x >> 56));
    }
    return content;
  }

  static fs::file_time_type TimeAt(std::int64_t secondsOffset) {
    // Whole seconds from a fixed day, as a handset keeps them (its clock has no finer part here).
    const auto epoch = std::chrono::sys_days{std::chrono::year{2021} / 3 / 1};
    return std::chrono::file_clock::from_sys(epoch + std::chrono::seconds(secondsOffset));
  }

  void AddPlain(const std::string& path, bool big) {
    Plain& file = plain_[path];
    file.big = big;
    file.secondsOffset = Pick(1000000) * 60;
    Write(path, file, false);
  }

  void Write(const std::string& path, Plain& file, bool newTime) {
    std::string content;
    do {
      content = Content(path, ++file.version, file.big);
    } while (!file.written.empty() && content.size() == file.written.back().size() && !newTime);
    if (newTime) file.secondsOffset += 61 + Pick(3600);
    const fs::path host = drive_ / path;
    fs::create_directories(host.parent_path());
    { std::ofstream(host, std::ios::binary | std::ios::trunc) << content; }
    fs::last_write_time(host, TimeAt(file.secondsOffset));
    file.written.push_back(content);
    file.present = true;
  }

  void ApplyMorph(Morph& morph) {
    const fs::path host = drive_ / morph.name;
    fs::remove_all(host);
    ++morph.version;
    const std::int64_t when = 1000000 * 60 + morph.version * 3600;
    if (morph.state == 0) {
      std::ofstream(host, std::ios::binary) << morph.name << " as a file, version " << morph.version << "\n";
      fs::last_write_time(host, TimeAt(when));
    } else {
      fs::create_directories(host);
      if (morph.state == 1) {
        for (int i = 0; i <= Pick(3); ++i) {
          const fs::path inner = host / ("in" + std::to_string(i) + ".txt");
          std::ofstream(inner, std::ios::binary) << morph.name << " inner " << i << " version " << morph.version;
          fs::last_write_time(inner, TimeAt(when + i));
        }
        if (Pick(2) == 0) fs::create_directories(host / "hollow");
      }
    }
  }

  fs::path drive_;
  const Options& options_;
  std::mt19937_64& random_;
  std::map<std::string, Plain> plain_;
  std::vector<Morph> morphs_;
  int nextPlain_ = 1000000;
};

class Harness {
 public:
  explicit Harness(Options options)
      : options_(std::move(options)),
        random_(options_.seed),
        process_(options_, options_.work / "home"),
        handset_(options_.work / "handset", options_, random_) {
    place_.home = options_.work / "home";
    place_.device = "Crash";
    place_.data = options_.work / "data";
    place_.handset = options_.work / "handset";
    place_.levels = options_.levels;
  }

  int Run() {
    fs::create_directories(place_.home);
    handset_.Create();
    for (const std::vector<std::string>& setting :
         {std::vector<std::string>{"config", "set", "device", place_.device},
          {"config", "set", "data-path", place_.data.string()},
          {"config", "set", "archive-levels", std::to_string(options_.levels)}}) {
      const Outcome outcome = process_.Run(setting);
      if (outcome.exitCode != 0) {
        std::cerr << "crash harness: dabackup " << setting[0] << " " << setting[1] << " " << setting[2]
                  << " failed: " << outcome.err;
        return 2;
      }
    }
    hasVerify_ = process_.Run({"--help"}).out.find("\n  verify ") != std::string::npos;

    // The first run is measured with nothing more than its expected length: a full backup.
    double runSeconds = 0.5 + options_.files * 0.002;
    const auto start = Clock::now();
    for (int episode = 0; kills_ < options_.kills; ++episode) {
      if (episode > 0) handset_.Change();
      const int crashes = 1 + Pick(options_.crashesPerEpisode);
      for (int c = 0; c < crashes; ++c) {
        const double fraction = std::uniform_real_distribution<double>(0.0, 1.0)(random_);
        const auto delay = std::chrono::microseconds(static_cast<long long>(fraction * runSeconds * 1e6));
        const Outcome outcome = process_.Run(BackupArgs(), delay);
        ++kills_;
        if (outcome.killed) {
          ++struck_;
        } else {
          ++finishedFirst_;
          runSeconds = std::max(runSeconds, outcome.seconds);  // a whole run: the best measure
        }
        Observe(episode);
      }
      // The clean run finishes what was left, usually less than a whole run: the measure leans
      // towards it only slowly.
      const Outcome clean = process_.Run(BackupArgs());
      runSeconds = std::max(0.02, 0.7 * runSeconds + 0.3 * clean.seconds);
      ++episodes_;
      CheckCleanRun(episode, clean);
      Observe(episode);
      CheckEpisode(episode);
      if (!options_.quiet && episodes_ % 10 == 0) {
        std::cerr << "crash harness: " << episodes_ << " episodes, " << kills_ << " kills, " << failures_
                  << " failures\n";
      }
      if (options_.maxFailedEpisodes > 0 && static_cast<int>(failedEpisodes_.size()) >= options_.maxFailedEpisodes) {
        std::cerr << "crash harness: " << failedEpisodes_.size() << " episodes failed, stopping\n";
        break;
      }
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::cout << "crash harness: seed " << options_.seed << ", " << kills_ << " kills (" << struck_
              << " struck a running backup, " << finishedFirst_ << " came after it had ended), " << episodes_
              << " episodes, " << failures_ << " invariant failures in " << failedEpisodes_.size()
              << " episodes (" << failedCleanRuns_ << " clean runs that did not succeed), " << handset_.plain().size()
              << " files, " << static_cast<int>(seconds) << " s"
              << (hasVerify_ ? "" : " (no verify command in this build)") << "\n";
    return failures_ == 0 ? 0 : 1;
  }

 private:
  int Pick(int below) { return static_cast<int>(std::uniform_int_distribution<int>(0, below - 1)(random_)); }

  std::vector<std::string> BackupArgs() const { return {"backup", "--handset", place_.handset.string(), "--drives", "C", "--no-progress", "--json"}; }

  void Fail(int episode, const std::string& what) {
    ++failures_;
    failedEpisodes_.insert(episode);
    if (episode != lastFailedEpisode_) printedInEpisode_ = 0;
    lastFailedEpisode_ = episode;
    if (++printedInEpisode_ <= kPrintedPerEpisode) std::cout << "episode " << episode << ": " << what << "\n";
    if (printedInEpisode_ == kPrintedPerEpisode + 1) std::cout << "episode " << episode << ": ... (more)\n";
  }

  void CheckCleanRun(int episode, const Outcome& clean) {
    const nlohmann::json report = nlohmann::json::parse(clean.out, nullptr, false);
    if (clean.exitCode != 0 || report.is_discarded() || report.value("result", -1) != 0 ||
        !report.value("problems", nlohmann::json::array()).empty()) {
      ++failedCleanRuns_;
      Fail(episode, "the clean run did not succeed: exit " + std::to_string(clean.exitCode) + ", " +
                        (report.is_discarded() ? clean.out.substr(0, 200) : report.dump().substr(0, 600)) + " " +
                        clean.err.substr(0, 400));
    }
  }

  // What reached Backup: a version of a file that is new there joins the file's history.
  void Observe(int episode) {
    const Snapshot snapshot = TakeSnapshot(place_);
    for (auto& [path, file] : handset_.plain()) {
      auto bytes = CopyBytes(snapshot, 0, "internal/" + Lower(path));
      if (!bytes) continue;
      if (!file.reached.empty() && file.reached.front() == *bytes) continue;
      bool known = false;
      for (const std::string& written : file.written) known = known || written == *bytes;
      if (!known) {
        Fail(episode, "Backup copy of " + path + " is no version the handset ever had");
        continue;
      }
      file.reached.insert(file.reached.begin(), *bytes);
    }
  }

  void CheckEpisode(int episode) {
    const Snapshot snapshot = TakeSnapshot(place_);
    for (const std::string& problem : CheckInvariants(place_, snapshot)) Fail(episode, problem);
    if (hasVerify_ && episode % std::max(1, options_.verifyEvery) == 0) {
      const Outcome verify = process_.Run({"verify", "--json"});
      if (verify.exitCode != 0) Fail(episode, "dabackup verify found: " + verify.out.substr(0, 600));
    }
    // No version lost: the levels hold the newest versions that reached Backup, in order.
    for (auto& [path, file] : handset_.plain()) {
      const std::string key = "internal/" + Lower(path);
      std::vector<std::optional<std::string>> expected;
      std::size_t next = 0;
      if (file.present) {
        expected.push_back(file.written.back());
        next = 1;
      } else {
        expected.push_back(std::nullopt);
      }
      for (int level = 1; level <= options_.levels; ++level) {
        expected.push_back(next < file.reached.size() ? std::optional<std::string>(file.reached[next]) : std::nullopt);
        ++next;
      }
      for (int level = 0; level <= options_.levels; ++level) {
        const auto found = CopyBytes(snapshot, level, key);
        if (found == expected[level]) continue;
        Fail(episode, path + " at level " + std::to_string(level) + ": " + Describe(file, found) + " where " +
                          Describe(file, expected[level]) + " belongs");
      }
    }
  }

  static std::string Describe(const Handset::Plain& file, const std::optional<std::string>& bytes) {
    if (!bytes) return "nothing";
    for (std::size_t i = 0; i < file.written.size(); ++i)
      if (file.written[i] == *bytes) return "version " + std::to_string(i + 1);
    return "an unknown content";
  }

  Options options_;
  std::mt19937_64 random_;
  Process process_;
  Handset handset_;
  Place place_;
  bool hasVerify_ = false;
  static constexpr int kPrintedPerEpisode = 8;
  int lastFailedEpisode_ = -1;
  int printedInEpisode_ = 0;
  long kills_ = 0, struck_ = 0, finishedFirst_ = 0, episodes_ = 0, failures_ = 0, failedCleanRuns_ = 0;
  std::set<int> failedEpisodes_;
};

bool ParseOptions(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::optional<std::string> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string(argv[++i]);
    };
    std::optional<std::string> v;
    if (arg == "--keep") {
      options->keep = true;
    } else if (arg == "--quiet") {
      options->quiet = true;
    } else if ((v = value())) {
      if (arg == "--kills") options->kills = std::stol(*v);
      else if (arg == "--seed") options->seed = std::stoull(*v), options->seedGiven = true;
      else if (arg == "--files") options->files = std::stoi(*v);
      else if (arg == "--big") options->big = std::stoi(*v);
      else if (arg == "--big-bytes") options->bigBytes = std::stoull(*v);
      else if (arg == "--levels") options->levels = std::stoi(*v);
      else if (arg == "--crashes-per-episode") options->crashesPerEpisode = std::max(1, std::stoi(*v));
      else if (arg == "--same-second-changes") options->sameSecondChanges = *v != "0";
      else if (arg == "--max-failed-episodes") options->maxFailedEpisodes = std::stoi(*v);
      else if (arg == "--morphs") options->morphs = std::stoi(*v);
      else if (arg == "--verify-every") options->verifyEvery = std::stoi(*v);
      else if (arg == "--dabackup") options->dabackup = *v;
      else if (arg == "--work") options->work = *v;
      else return false;
    } else {
      return false;
    }
  }
  return options->files > 0 && options->big <= options->files && options->bigBytes >= 16 && options->levels >= 0;
}

}  // namespace
}  // namespace dab::crashtest

int main(int argc, char** argv) {
  using namespace dab::crashtest;
  Options options;
  const bool help = argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h");
  try {
    if (help || !ParseOptions(argc, argv, &options)) {
      std::cerr << "usage: crash_harness [--kills N] [--seed S] [--files N] [--big N] [--big-bytes N] [--levels N]\n"
                   "                     [--crashes-per-episode N] [--same-second-changes 0|1] [--max-failed-episodes N]\n"
                   "                     [--morphs N] [--verify-every N] [--dabackup PATH] [--work DIR] [--keep]\n"
                   "                     [--quiet]\n"
                   "Kills dabackup backups of a generated, changing handset (--files files, --big of them up to\n"
                   "--big-bytes long) at random moments and checks the data folder after each episode of up to\n"
                   "--crashes-per-episode crashes and one clean run. Defaults: 500 kills, 3000 files, 12 big\n"
                   "files of up to 4 MiB, 3 levels, 24 names that turn from file to folder and back.\n";
      return help ? 0 : 2;
    }
  } catch (const std::exception&) {
    std::cerr << "crash harness: a number was expected\n";
    return 2;
  }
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
  const bool keep = options.keep;
  const fs::path work = options.work;
  const int status = Harness(std::move(options)).Run();
  if (madeWork && !keep && status == 0) {
    std::error_code ignored;
    for (auto it = fs::recursive_directory_iterator(work, ignored); it != fs::recursive_directory_iterator();
         it.increment(ignored))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(work, ignored);
  } else if (status != 0) {
    std::cout << "crash harness: the work folder is kept: " << work.string() << "\n";
  }
  return status;
}
