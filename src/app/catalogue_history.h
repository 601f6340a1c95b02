#pragma once
// The copies of one handset file at every archive level, as `dabackup catalogue history` shows
// them, for the commands that show a file's history among other things (the demo).

#include <string>

#include <nlohmann/json.hpp>

#include "app/app_context.h"

namespace dab::app {

// Reads the history of `handsetPath` (C:\Documents\a.txt; forward slashes are taken too) from the
// current device's catalogue: *data as `catalogue history --json` prints it ({catalogue,
// records}), *text as its table. A catalogue that is missing or cannot be read is reported
// through context.Fail and its exit code returned.
int ReadHandsetFileHistory(const AppContext& context, const std::string& handsetPath, nlohmann::json* data,
                           std::string* text);

}  // namespace dab::app
