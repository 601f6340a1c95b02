/*
 * Puts a recorded backup run into words: one sentence for its result, a JSON object for scripts
 * and a single line for people. RunJson and RunLine both take the result sentence from
 * RunResultText, so the two views word an outcome alike, and codes without a sentence there fall
 * through to CodeText. The functions work only on the record or code they are given and keep no
 * state.
 */
#include "app/run_log_view.h"

#include <cstdio>

#include "app/session_view.h"
#include "app/shown_time.h"
#include "app/stop_signals.h"
#include "platform/time/filetime.h"

namespace dab::app {

std::string RunResultText(LONG result, int signal) {
  // The signal is named only together with 995. A run that ended with 0 or 112 keeps its own text
  // even if a signal was recorded, and 995 without a signal gets the general sentence below.
  if (result == 995 && signal != 0)
    return std::string("stopped by ") + StopSignalName(signal) + "; nothing was left half-written";
  switch (result) {
    case 0: return "done";
    case 4313:
      return "the catalogue could not be opened or updated (4313); what it missed is kept and the next "
             "backup records it";
    case 995:
      return "the backup was stopped (995): cancelled, or a catalogue update failed and is kept for the "
             "next backup; nothing was left half-written";
    case 2250: return "the handset is not connected (2250)";
    case 112: return "the disk holding the data folder was full (112); nothing was left half-written";
    case 123: return "a file on this computer blocks a folder the backup must make (123)";
    default: return "the backup stopped: " + CodeText(result);
  }
}

nlohmann::json RunJson(const tools::RunRecord& run) {
  // Starting from array() makes a run without problems give [] and not null.
  nlohmann::json problems = nlohmann::json::array();
  for (const tools::RunProblem& p : run.problems) problems.push_back({{"kind", p.kind}, {"code", p.code}, {"path", p.path}});
  return {{"start", static_cast<std::int64_t>(time::ToTicks(run.start))},
          {"startUtc", time::FormatIso8601Utc(run.start)},
          {"end", static_cast<std::int64_t>(time::ToTicks(run.end))},
          {"endUtc", time::FormatIso8601Utc(run.end)},
          {"result", run.result},
          {"resultText", RunResultText(run.result, run.signal)},
          {"signal", run.signal == 0 ? nlohmann::json() : nlohmann::json(StopSignalName(run.signal))},
          {"drives", run.drives},
          {"filesCopied", run.filesCopied},
          {"bytesCopied", run.bytesCopied},
          {"problemCount", run.problemCount},
          {"problems", problems}};
}

std::string RunLine(const tools::RunRecord& run) {
  std::string when = FormatShownTime(run.start);
  // The placeholder keeps the line's first column filled when the start has no time to show.
  if (when.empty()) when = "?";
  const std::uint64_t start = time::ToTicks(run.start), end = time::ToTicks(run.end);
  // Ticks are unsigned, so an end before the start would wrap to a huge duration; such a run shows
  // 0 s. The division drops part seconds: 1.9 s shows as 1 s.
  const std::uint64_t seconds = end > start ? (end - start) / time::kTicksPerSecond : 0;
  std::string line = when + "  " + std::to_string(seconds) + " s  drives " +
                     (run.drives.empty() ? std::string("-") : run.drives) + "  " +
                     std::to_string(run.filesCopied) + (run.filesCopied == 1 ? " file, " : " files, ") +
                     Bytes(run.bytesCopied) + "  " + RunResultText(run.result, run.signal);
  if (run.problemCount > 0)
    line += "; " + std::to_string(run.problemCount) + (run.problemCount == 1 ? " problem" : " problems");
  return line;
}

}  // namespace dab::app
