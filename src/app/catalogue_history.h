#pragma once
// The stored copies of handset files, as `dabackup catalogue history` shows them, for the
// commands that show a file's history among other things (the demo).

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app_context.h"

namespace dab::app {

// Reads the copies of the handset files that match `patterns` (handset paths, folders, names,
// with * and ?) from the current device's catalogue, in handset-path order and by level: *data
// as `catalogue history --json` prints it ({catalogue, patterns, records}), *text as its table.
// A catalogue that is missing or cannot be read is reported through context.Fail and its exit
// code returned.
int ReadHistory(const AppContext& context, const std::vector<std::string>& patterns, nlohmann::json* data,
                std::string* text);
// The history of one handset path (C:\Documents\a.txt; forward slashes are taken too).
int ReadHandsetFileHistory(const AppContext& context, const std::string& handsetPath, nlohmann::json* data,
                           std::string* text);

}  // namespace dab::app
