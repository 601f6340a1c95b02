#pragma once
// The run log: one JSON line per backup in <data path>\backup\<device>.log, beside the catalogue,
// with when the run began and ended, its result, the files and bytes it copied and its problems.
// It keeps the last kRunLogLength runs.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/win_types.h"
#include "platform/time/filetime.h"

namespace dab::tools {

inline constexpr std::size_t kRunLogLength = 500;
inline constexpr std::size_t kProblemsKeptPerRun = 100;

struct RunProblem {
  WORD kind = 0;    // 4 not backed up, 5 and 6 not archived
  LONG code = 0;    // the Win32 error
  std::string path;
};

struct RunRecord {
  FILETIME start{};
  FILETIME end{};
  LONG result = 0;  // the run's result: 0 when it was done
  std::string drives;
  std::int64_t filesCopied = 0;
  std::int64_t bytesCopied = 0;
  std::size_t problemCount = 0;       // every problem of the run
  std::vector<RunProblem> problems;   // the first kProblemsKeptPerRun of them
  // The handset paths whose copies the run removed from the current backup because they had
  // left the handset (files and empty folders): when each left the backup's current state.
  std::vector<std::string> removed;
  // The handset paths of the files the run fetched; `listsPaths` is false
  // for a run logged before the log named them.
  std::vector<std::string> copied;
  bool listsPaths = false;
  int signal = 0;  // the stop signal that ended the run (SIGINT, SIGTERM, SIGHUP), else 0
};

// Adds the run to the log (made when there is none); a Win32 error when it cannot be written.
DWORD AppendRun(const std::u16string& logFile, const RunRecord& run);
// The same with the paths of the files the run fetched given by `copied` (each one to the
// function it is handed) in place of run.copied: a first backup of a large handset fetches a
// million files, which are written as they come, not held. The older runs are copied over from
// the log as they stand, none of them held either.
using PathSource = std::function<void(const std::function<void(std::string_view path)>& put)>;
DWORD AppendRun(const std::u16string& logFile, const RunRecord& run, const PathSource& copied);
// The runs, oldest first. A line that cannot be read is passed over and counted.
std::vector<RunRecord> ReadRuns(const std::u16string& logFile, std::size_t* unreadable = nullptr);

}  // namespace dab::tools
