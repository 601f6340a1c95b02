// The bounded child on Windows: CreateProcessW into a job object. The job ends the child (and
// anything it starts) at its memory limit where the system enforces one, on an exception it does
// not handle, and when its last handle closes, so that nothing outlives the call. The time limit,
// the output limits and the memory limit are also watched from here, every few milliseconds, since
// Wine keeps a job's memory limit without enforcing it.

#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <chrono>
#include <thread>
#include <utility>

#include "platform/process/bounded_program.h"

namespace dab::process {

namespace {

using Clock = std::chrono::steady_clock;

class OwnedHandle {
 public:
  OwnedHandle() = default;
  explicit OwnedHandle(HANDLE handle) : handle_(handle == INVALID_HANDLE_VALUE ? nullptr : handle) {}
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  ~OwnedHandle() { Close(); }
  HANDLE get() const { return handle_; }
  HANDLE* out() { return &handle_; }
  explicit operator bool() const { return handle_ != nullptr; }
  void Close() {
    if (handle_) CloseHandle(std::exchange(handle_, nullptr));
  }

 private:
  HANDLE handle_ = nullptr;
};

// A pipe whose write end the child inherits.
struct ChildPipe {
  OwnedHandle read;
  OwnedHandle write;
  bool Make() {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    if (!CreatePipe(read.out(), write.out(), &inherit, 0)) return false;
    return SetHandleInformation(read.get(), HANDLE_FLAG_INHERIT, 0) != 0;
  }
};

// Reads a pipe to its end on a thread of its own: the first `keep` bytes are kept; more than
// `limit` in all sets `over`.
class PipeReader {
 public:
  PipeReader(HANDLE pipe, std::size_t keep, std::size_t limit, std::atomic<bool>* over)
      : thread_([this, pipe, keep, limit, over] { Read(pipe, keep, limit, over); }) {}
  PipeReader(const PipeReader&) = delete;
  PipeReader& operator=(const PipeReader&) = delete;
  std::string Take() {
    if (thread_.joinable()) thread_.join();
    return std::move(text_);
  }
  ~PipeReader() {
    if (thread_.joinable()) thread_.join();
  }

 private:
  void Read(HANDLE pipe, std::size_t keep, std::size_t limit, std::atomic<bool>* over) {
    char buffer[65536];
    std::size_t total = 0;
    DWORD got = 0;
    while (ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
      total += got;
      if (text_.size() < keep) text_.append(buffer, std::min<std::size_t>(got, keep - text_.size()));
      if (total > limit) *over = true;  // read on, so that the child is not held up until it ends
    }
  }

  std::string text_;
  std::thread thread_;
};

// Whether an exit status is an exception's (0xC0000005 and the like), not a status of the
// program's own.
bool IsExceptionStatus(DWORD status) { return (status & 0xF0000000u) == 0xC0000000u; }

std::size_t PrivateBytes(HANDLE process) {
  PROCESS_MEMORY_COUNTERS_EX counters{};
  counters.cb = sizeof counters;
  if (!GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof counters)) return 0;
  // Wine gives the commit charge as PagefileUsage only (PrivateUsage is 0); Windows gives both.
  return std::max<std::size_t>(counters.PrivateUsage, counters.PagefileUsage);
}

bool LimitJob(HANDLE job, const Limits& limits) {
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
  info.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION |
                                          JOB_OBJECT_LIMIT_PROCESS_MEMORY | JOB_OBJECT_LIMIT_PROCESS_TIME;
  info.ProcessMemoryLimit = limits.memoryBytes;
  // CPU time, in 100 ns units, rounded up to whole seconds as the POSIX build rounds it.
  const long long seconds = (limits.time.count() + 999) / 1000;
  info.BasicLimitInformation.PerProcessUserTimeLimit.QuadPart = seconds * 10'000'000LL;
  return SetInformationJobObject(job, JobObjectExtendedLimitInformation, &info, sizeof info) != 0;
}

std::size_t PeakJobMemory(HANDLE job) {
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION info{};
  if (!QueryInformationJobObject(job, JobObjectExtendedLimitInformation, &info, sizeof info, nullptr)) return 0;
  return info.PeakProcessMemoryUsed;
}

}  // namespace

std::u16string QuoteCommandLine(const std::u16string& program, const std::vector<std::u16string>& arguments) {
  std::u16string line;
  auto append = [&line](const std::u16string& argument) {
    if (!line.empty()) line += u' ';
    if (!argument.empty() && argument.find_first_of(u" \t\n\v\"") == std::u16string::npos) {
      line += argument;
      return;
    }
    line += u'"';
    std::size_t backslashes = 0;
    for (char16_t c : argument) {
      if (c == u'\\') {
        ++backslashes;
        continue;
      }
      // Backslashes before a quote are doubled, and the quote escaped; elsewhere they stand.
      line.append(c == u'"' ? backslashes * 2 + 1 : backslashes, u'\\');
      backslashes = 0;
      line += c;
    }
    line.append(backslashes * 2, u'\\');  // before the closing quote
    line += u'"';
  };
  append(program);
  for (const std::u16string& argument : arguments) append(argument);
  return line;
}

Outcome RunBoundedProgram(const Limits& limits, const std::u16string& program,
                          const std::vector<std::u16string>& arguments) {
  Outcome outcome;
  ChildPipe output, error;
  if (!output.Make() || !error.Make()) return outcome;
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  OwnedHandle nothing(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                                  nullptr));
  OwnedHandle job(CreateJobObjectW(nullptr, nullptr));
  if (!nothing || !job || !LimitJob(job.get(), limits)) return outcome;

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nothing.get();
  startup.hStdOutput = output.write.get();
  startup.hStdError = error.write.get();
  std::u16string commandLine = QuoteCommandLine(program, arguments);
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(reinterpret_cast<const wchar_t*>(program.c_str()), reinterpret_cast<wchar_t*>(commandLine.data()),
                      nullptr, nullptr, TRUE, CREATE_SUSPENDED | CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT, nullptr,
                      nullptr, &startup, &started))
    return outcome;
  OwnedHandle process(started.hProcess);
  OwnedHandle thread(started.hThread);
  if (!AssignProcessToJobObject(job.get(), process.get())) {
    TerminateProcess(process.get(), 1);
    return outcome;
  }
  // Only the child holds the write ends now: its end is the end of the pipes.
  output.write.Close();
  error.write.Close();
  nothing.Close();

  std::atomic<bool> tooMuchOutput = false;
  PipeReader result(output.read.get(), limits.outputBytes, limits.outputBytes, &tooMuchOutput);
  PipeReader messages(error.read.get(), kErrorHeadBytes, limits.errorBytes, &tooMuchOutput);
  ResumeThread(thread.get());

  const Clock::time_point deadline = Clock::now() + limits.time;
  Outcome::Ending stopped = Outcome::Ending::kFinished;
  while (WaitForSingleObject(process.get(), 10) == WAIT_TIMEOUT) {
    if (tooMuchOutput) stopped = Outcome::Ending::kTooMuchOutput;
    else if (PrivateBytes(process.get()) > limits.memoryBytes) stopped = Outcome::Ending::kOverMemory;
    else if (Clock::now() >= deadline) stopped = Outcome::Ending::kTimedOut;
    if (stopped != Outcome::Ending::kFinished) {
      TerminateJobObject(job.get(), 1);
      WaitForSingleObject(process.get(), INFINITE);
      break;
    }
  }
  DWORD status = 1;
  GetExitCodeProcess(process.get(), &status);
  // What the child wrote after the last look at the pipes counts too.
  outcome.output = result.Take();
  outcome.errorHead = messages.Take();
  if (stopped == Outcome::Ending::kFinished && tooMuchOutput) stopped = Outcome::Ending::kTooMuchOutput;
  if (stopped == Outcome::Ending::kFinished && limits.memoryBytes > 0 && PeakJobMemory(job.get()) >= limits.memoryBytes &&
      status != 0)
    stopped = Outcome::Ending::kOverMemory;  // the system's own limit ended it
  // The system ends a process past its CPU time with ERROR_NOT_ENOUGH_QUOTA.
  if (stopped == Outcome::Ending::kFinished && status == ERROR_NOT_ENOUGH_QUOTA) stopped = Outcome::Ending::kTimedOut;
  outcome.exitCode = static_cast<int>(status);
  if (stopped == Outcome::Ending::kFinished && IsExceptionStatus(status)) stopped = Outcome::Ending::kKilled;
  outcome.ending = stopped;
  return outcome;
}

std::string Outcome::Describe(const Limits& limits) const {
  switch (ending) {
    case Ending::kFinished:
      return exitCode == 0 ? "finished" : "ended with status " + std::to_string(exitCode);
    case Ending::kTimedOut:
      return "did not finish within " + std::to_string((limits.time.count() + 999) / 1000) + " seconds";
    case Ending::kOverMemory:
      return "took more than " + std::to_string(limits.memoryBytes >> 20) + " MiB of memory";
    case Ending::kTooMuchOutput:
      return "wrote more than its limit of output";
    case Ending::kKilled: {
      char status[16];
      std::snprintf(status, sizeof status, "0x%08X", static_cast<unsigned>(exitCode));
      return std::string("crashed (status ") + status + ")";
    }
    case Ending::kNotStarted:
      return "could not be started";
  }
  return "ended";
}

}  // namespace dab::process
