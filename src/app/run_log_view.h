#pragma once
// The run log as people and scripts see it: `dabackup log`, the last backup in `config show`,
// and the line each backup adds.

#include <string>

#include <nlohmann/json.hpp>

#include "tools/run_log.h"

namespace dab::app {

// "done", or what stopped the run ("the catalogue could not be opened or updated (4313) ...",
// "stopped by SIGINT" for a run a stop signal ended).
std::string RunResultText(LONG result, int signal = 0);
// A run for scripts: its times (raw FILETIME ticks and ISO 8601 UTC), result, counts, problems.
nlohmann::json RunJson(const tools::RunRecord& run);
// A run on one line for people: local start time, duration, result, what it copied.
std::string RunLine(const tools::RunRecord& run);

}  // namespace dab::app
