#pragma once
// What the demo shows once its two backups have run: the older copies at archive level 1, the
// catalogue's history of the changed file, the registry stamp of the last run and the commands
// to explore the workspace further. Each part writes its lines (unless the output is JSON) and
// its member of the demo's JSON result.

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "app/app_context.h"

namespace dab::app {

// The demo's output: lines for people, or one JSON document at the end.
class DemoOutput {
 public:
  explicit DemoOutput(bool json) : json_(json) {}
  // A line, unless the output is JSON.
  void Say(const std::string& text) const;
  nlohmann::json& Result() { return result_; }
  bool IsJson() const { return json_; }

 private:
  bool json_;
  nlohmann::json result_ = {{"runs", nlohmann::json::array()}};
};

// Every line of `text` behind `indent`.
std::string Indented(const std::string& text, const std::string& indent);

// The files below DataPath\Archive1 (`dataPath` is the data path in PC form).
void ShowLevelOneCopies(DemoOutput& out, const std::string& dataPath);
// The catalogue history of `handsetPath`; the exit code of reading it.
int ShowHistory(DemoOutput& out, const AppContext& steps, const std::string& handsetPath);
// LastBackup, BytesPerSec and LastBaudRate of `device`.
void ShowRegistryStamp(DemoOutput& out, const std::string& device);

struct DemoWorkspacePaths {
  std::filesystem::path home;
  std::filesystem::path handset;
  bool kept = false;
};
// Commands that explore the workspace, with `changedFile` as the history example.
void ShowNextCommands(DemoOutput& out, const DemoWorkspacePaths& workspace, const std::string& changedFile);

}  // namespace dab::app
