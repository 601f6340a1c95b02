/*
 * Runs one dabackup process to its end and reports how it ended. Run builds the arguments and
 * environment, spawns the process with its streams sent to files, and waits in one of three ways:
 * until a condition holds, until a time has passed, or without limit. The child is reaped on each
 * of these paths before its status is decoded and its output files are read. Both files are
 * truncated at every start, so runs that share an outputs folder must not overlap.
 */
#include "crash/harness/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string_view>
#include <thread>

#include "crash/check/data_folder_check.h"

extern char** environ;

namespace dab::crashtest {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::string_view kHomeVariable = "DABACKUP_HOME=";
constexpr std::string_view kFaultsVariable = "DABACKUP_HANDSET_FAULTS=";

std::vector<std::string> Environment(const std::filesystem::path& home, const std::string& faults) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view item(*e);
    // Inherited values of both variables are dropped, so a fault plan in the harness's own
    // environment never reaches a child that is run without one.
    if (!item.starts_with(kHomeVariable) && !item.starts_with(kFaultsVariable)) env.emplace_back(item);
  }
  env.push_back(std::string(kHomeVariable) + home.string());
  if (!faults.empty()) env.push_back(std::string(kFaultsVariable) + faults);
  return env;
}

// Waits for `pid` until `deadline` or until `when` says so; true when it ended (its status in
// *status).
bool WaitUntil(pid_t pid, Clock::time_point deadline, int* status, const std::function<bool()>& when = {}) {
  for (;;) {
    // Asked before the clock and the condition, so a process that has just ended counts as ended.
    // It is reaped here: after true the caller must not wait for this pid again.
    if (waitpid(pid, status, WNOHANG) == pid) return true;
    if (Clock::now() >= deadline || (when && when())) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

}  // namespace

Outcome Process::Run(std::vector<std::string> args, const std::string& faults, std::optional<Stop> stop) const {
  args.insert(args.begin(), {binary_, "--home", home_.string()});
  const std::filesystem::path out = outputs_ / ".out", err = outputs_ / ".err";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> env = Environment(home_, faults);
  std::vector<char*> envp, argv;
  // The pointers lead into the strings of `env` and `args`, so neither vector may change before
  // posix_spawn returns.
  for (auto& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  Outcome outcome;
  const auto start = Clock::now();
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, binary_.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    outcome.err = "cannot start " + binary_;
    return outcome;
  }
  outcome.started = true;
  int status = 0;
  if (stop && stop->when && !WaitUntil(pid, start + stop->after, &status, stop->when)) {
    outcome.hung = !stop->when();  // the time ran out before the moment came
    kill(pid, stop->signal);
    outcome.signalSent = true;
    waitpid(pid, &status, 0);
  } else if (stop && !stop->when && !WaitUntil(pid, start + stop->after, &status)) {
    kill(pid, stop->signal);
    outcome.signalSent = true;
    // The signal may be handled, so the process gets kStopWait to finish; SIGKILL cannot be
    // handled.
    if (!WaitUntil(pid, Clock::now() + kStopWait, &status)) {
      outcome.hung = true;
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
    }
  } else if (!stop) {
    waitpid(pid, &status, 0);
  }
  outcome.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // A process ended by signal 9 gives endSignal 9 and exitCode -1; one that exits with 2 gives 0
  // and 2.
  outcome.endSignal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  outcome.out = ReadBytes(out);
  outcome.err = ReadBytes(err);
  return outcome;
}

}  // namespace dab::crashtest
