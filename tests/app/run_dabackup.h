#pragma once
// Runs the built dabackup as a whole process, with its home in a given folder, and collects
// its exit code and output.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/registry/temp_home.h"

extern char** environ;

namespace dab::test {

struct ProcessResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// A dabackup process that runs while the test goes on (to be stopped by a signal, say).
struct StartedDabackup {
  pid_t pid = 0;
  std::filesystem::path outFile;
  std::filesystem::path errFile;
};

// `args` follow the program name. DABACKUP_HOME is set to `home` as well, so that a command line
// without --home never reaches the user's own home. `environment` ("NAME=value") replaces or adds
// variables.
inline StartedDabackup StartDabackup(const std::filesystem::path& home, std::vector<std::string> args,
                                     const std::filesystem::path& input = "/dev/null",
                                     std::vector<std::string> environment = {}) {
  StartedDabackup started{0, home / ".stdout", home / ".stderr"};
  const auto& outFile = started.outFile;
  const auto& errFile = started.errFile;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);

  environment.push_back("DABACKUP_HOME=" + home.string());
  auto replaced = [&](std::string_view variable) {
    for (const std::string& given : environment)
      if (variable.substr(0, variable.find('=') + 1) == given.substr(0, given.find('=') + 1)) return true;
    return false;
  };
  std::vector<std::string> envStrings;
  for (char** e = environ; *e != nullptr; ++e) {
    if (!replaced(*e)) envStrings.emplace_back(*e);
  }
  envStrings.insert(envStrings.end(), environment.begin(), environment.end());
  std::vector<char*> env;
  for (auto& s : envStrings) env.push_back(s.data());
  env.push_back(nullptr);

  args.insert(args.begin(), DABACKUP_BINARY);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  if (posix_spawn(&started.pid, DABACKUP_BINARY, &actions, nullptr, argv.data(), env.data()) != 0) started.pid = 0;
  posix_spawn_file_actions_destroy(&actions);
  return started;
}

// Waits for a started dabackup and collects its exit code (-1 when a signal ended it) and output.
inline ProcessResult WaitDabackup(const StartedDabackup& started) {
  ProcessResult result;
  if (started.pid != 0) {
    int status = 0;
    waitpid(started.pid, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  result.out = ReadFileBytes(started.outFile);
  result.err = ReadFileBytes(started.errFile);
  std::filesystem::remove(started.outFile);
  std::filesystem::remove(started.errFile);
  return result;
}

inline ProcessResult RunDabackup(const std::filesystem::path& home, std::vector<std::string> args,
                                 const std::filesystem::path& input = "/dev/null",
                                 std::vector<std::string> environment = {}) {
  return WaitDabackup(StartDabackup(home, std::move(args), input, std::move(environment)));
}

}  // namespace dab::test
