// dabackup demo [--keep DIR] [--sample DIR]: a whole backup story in a few seconds, in a
// workspace of its own (home, registry, data folder and a copy of the sample handset): a first
// backup, a few changes on the handset copy, a second backup, and what that left behind.

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "app/backup_session.h"
#include "app/commands.h"
#include "app/component_client.h"
#include "app/data_path_setting.h"
#include "app/demo_changes.h"
#include "app/demo_results.h"
#include "app/exit_codes.h"
#include "app/folder_checks.h"
#include "app/progress_display.h"
#include "app/session_view.h"
#include "app/stop_signals.h"
#include "platform/base/com_ptr.h"
#include "platform/registry/home.h"
#include "platform/registry/registry.h"

namespace dab::app {
namespace {

namespace fs = std::filesystem;

struct DemoOptions {
  std::string keep;    // empty: a fresh temporary folder, removed at the end
  std::string sample;  // empty: the sample handset of the source tree
};

// `home`, `data` and `handset` are subfolders of `root`, so Finish clears the workspace by
// removing `root` alone; `kept` tells it to leave the folder in place.
struct Workspace {
  fs::path root;
  fs::path home;
  fs::path data;
  fs::path handset;
  bool kept = false;
};

// Makes `home` the home folder, its registry.db the registry and DABACKUP_HOME, for this process
// and the libraries it loads.
void UseHome(const fs::path& home) {
  reg::CloseRegistry();
  SetHomeFolder(home);
  reg::UseRegistryFile(home / "registry.db");
  ::setenv("DABACKUP_HOME", home.c_str(), 1);
}

// Runs the steps in the order given in Run. Steps leave what later ones need in members (ws_,
// dataPath_, copied_, changes_), while out_ collects the JSON result along the way.
class Demo {
 public:
  Demo(const AppContext& context, DemoOptions options)
      : context_(context), options_(std::move(options)), out_(context.json) {
    // A copy, so that switching JSON off for the steps leaves the caller's context as it was;
    // steps_ also holds the lastFailure that StepFailed reads.
    steps_ = context;
    steps_.json = false;  // the steps report failures on standard error; the demo prints its own result
  }

  // A step returns 0 to go on, or the exit code to stop with, which relies on kExitSuccess being
  // 0. Each return goes through Finish, so a failed step still gets its JSON result printed and
  // its temporary workspace removed.
  int Run() {
    if (int rc = PrepareWorkspace()) return Finish(rc);
    if (int rc = CopySample()) return Finish(rc);
    if (int rc = SetDataPath()) return Finish(rc);
    // The step name is more than a label: Backup compares it with "first backup" to decide whether
    // to keep the list of copied files that ChangeHandset needs.
    if (int rc = Backup("first backup", "1. First backup of every drive whose backup choice is on")) return Finish(rc);
    if (int rc = ChangeHandset()) return Finish(rc);
    if (int rc = Backup("second backup", "3. Second backup")) return Finish(rc);
    ShowLevelOneCopies(out_, dataPath_.pcPath);
    if (int rc = ShowHistory(out_, steps_, changes_.modifiedFile)) return Finish(StepFailed("read the catalogue history", rc));
    ShowRegistryStamp(out_, dataPath_.device);
    ShowNextCommands(out_, {ws_.home, ws_.handset, ws_.kept}, changes_.modifiedFile);
    return Finish(kExitSuccess);
  }

 private:
  void Say(const std::string& text) const { out_.Say(text); }

  // Records why the demo stopped; `shown` when the step has said so on standard error already.
  int Stop(const std::string& step, int exitCode, const std::string& why, bool shown = false) {
    out_.Result()["failedStep"] = step;
    out_.Result()["error"] = why;
    if (!shown) std::cerr << "dabackup: " << why << '\n';
    std::cerr << "dabackup: the demo stopped at its step '" << step << "'\n";
    return exitCode;
  }
  // For a step that failed through steps_, which has reported the reason already: the text is
  // taken from steps_.lastFailure for the JSON result and not printed twice.
  int StepFailed(const std::string& step, int exitCode) { return Stop(step, exitCode, steps_.lastFailure, true); }

  int PrepareWorkspace() {
    std::error_code error;
    sample_ = fs::absolute(options_.sample.empty() ? fs::path(SampleHandsetFolder()) : fs::path(options_.sample), error);
    if (!fs::is_directory(sample_, error))
      return Stop("prepare the workspace", kExitFailed,
                  "the sample handset " + sample_.string() + " does not exist or is not a folder; name a handset "
                  "folder with --sample DIR");
    if (!options_.keep.empty()) {
      const fs::path keep = fs::absolute(options_.keep, error).lexically_normal();
      // A path that does not exist yet passes, and so does an empty folder. A file, or a folder
      // with anything in it, is refused before the demo writes there.
      if (fs::exists(keep, error) && (!fs::is_directory(keep, error) || !fs::is_empty(keep, error)))
        return Stop("prepare the workspace", kExitUsage,
                    "--keep " + options_.keep + ": " + keep.string() +
                        " is not an empty folder; name a new or empty folder for the demo's files");
      // The handset copy goes below `keep`, so a `keep` inside the sample would make the recursive
      // copy write into the tree it is reading.
      if (IsInside(keep, sample_))
        return Stop("prepare the workspace", kExitUsage,
                    "--keep " + options_.keep + ": the workspace cannot lie inside the sample handset " + sample_.string());
      fs::create_directories(keep, error);
      if (error)
        return Stop("prepare the workspace", kExitFailed, "cannot create " + keep.string() + ": " + error.message());
      ws_.root = keep;
      ws_.kept = true;
    } else {
      // mkdtemp replaces the XXXXXX in place, so after the call `pattern` holds the name of the
      // new folder; a failure to find the temporary folder is caught by the same test.
      std::string pattern = (fs::temp_directory_path(error) / "dabackup-demo-XXXXXX").string();
      if (error || ::mkdtemp(pattern.data()) == nullptr)
        return Stop("prepare the workspace", kExitFailed, "cannot create a temporary folder in " +
                                                             fs::temp_directory_path(error).string());
      ws_.root = pattern;
    }
    // Set only once the root folder is ready, so that Finish does not try to remove anything after
    // an earlier failure, such as a refused --keep.
    created_ = true;
    ws_.home = ws_.root / "home";
    ws_.data = ws_.root / "data";
    ws_.handset = ws_.root / "handset";
    // Has to come before EnsureHomeFolder and the backup steps, which are given no home folder:
    // they then work on the workspace's home and not on the person's own.
    UseHome(ws_.home);
    if (auto why = EnsureHomeFolder()) return Stop("prepare the workspace", kExitRegistry, *why);
    out_.Result()["workspace"] = {{"folder", ws_.root.string()},
                         {"kept", ws_.kept},
                         {"home", ws_.home.string()},
                         {"registry", reg::RegistryFile().string()},
                         {"dataFolder", ws_.data.string()},
                         {"handset", ws_.handset.string()},
                         {"sample", sample_.string()}};
    Say("dabackup demo: two backups of a copy of a handset, with changes in between\n");
    Say("  workspace     " + ws_.root.string() +
        (ws_.kept ? "   (kept)" : "   (removed at the end; keep it with --keep DIR)"));
    Say("  home          " + ws_.home.string() + "   (its registry: " + reg::RegistryFile().filename().string() + ")");
    return kExitSuccess;
  }

  int CopySample() {
    std::error_code error;
    fs::copy(sample_, ws_.handset, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
    if (error)
      return Stop("copy the sample handset", kExitFailed,
                  "cannot copy " + sample_.string() + " to " + ws_.handset.string() + ": " + error.message());
    // The copy keeps the files' times, which are the handset files' times.
    for (auto it = fs::recursive_directory_iterator(sample_, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error)) {
      // is_regular_file follows links, so a link to a file needs the second test: setting the time
      // through it would change the file it points to, which may lie outside the copy.
      if (!it->is_regular_file(error) || it->is_symlink(error)) continue;
      std::error_code ignored;
      // The path below the sample is joined to the copy: sample/C/a.txt gives C/a.txt and so
      // handset/C/a.txt. A time that cannot be set is passed over and does not stop the demo.
      fs::last_write_time(ws_.handset / fs::relative(it->path(), sample_, ignored), it->last_write_time(ignored), ignored);
    }
    Say("  handset copy  " + ws_.handset.string() + "   (of " + sample_.string() + ")");
    return kExitSuccess;
  }

  int SetDataPath() {
    // Fills dataPath_, whose device and pcPath are used by the closing views of the registry stamp
    // and the archive copies.
    if (int rc = StoreDataPath(steps_, ws_.data.string(), &dataPath_)) return StepFailed("set the data path", rc);
    out_.Result()["workspace"]["device"] = dataPath_.device;
    out_.Result()["workspace"]["dataPath"] = dataPath_.pcPath;
    Say("  data folder   " + dataPath_.hostPath + "   (the DataPath of " + dataPath_.device + ": " + dataPath_.pcPath +
        ")\n");
    return kExitSuccess;
  }

  int Backup(const std::string& step, const std::string& heading) {
    Say(heading);
    BackupReport report;
    // Shows nothing; it passes a stop signal on to the engine.
    auto progress = ComPtr<ProgressDisplay>::Adopt(new ProgressDisplay(ProgressDisplay::Mode::kOff, false));
    const int rc = WithConnectedEngine(steps_, ws_.handset.string(), static_cast<IBackupProgress*>(progress.Get()),
                                       [&](ISimpleBackupProcess& engine) {
                                         BackupRequest request;
                                         request.json = true;
                                         return RunBackupSession(steps_, engine, request, &report);
                                       });
    // A report that was not started means no session ran, so the reason is taken from
    // steps_.lastFailure. A success code is turned into kExitFailed, because 0 would let Run go on
    // to the next step.
    if (!report.started) return StepFailed(step, rc == kExitSuccess ? kExitFailed : rc);
    const nlohmann::json full = nlohmann::json::parse(report.Json());
    nlohmann::json run = full;
    run.erase("scan");
    run["step"] = step;
    out_.Result()["runs"].push_back(run);
    Say(Indented(report.text, "   ") + "\n");
    for (const std::string& problem : report.problems) steps_.Problem(problem);
    // The session ran but ended with an error. Its report and problems are shown first, and the
    // result is mapped to an exit code for Run.
    if (report.result != 0)
      return Stop(step, ExitCodeOfResult(report.result),
                  "the " + step + " ended with result " + std::to_string(report.result) + ": " + CodeText(report.result));
    // The second run leaves copied_ alone, since the changes have been made by then.
    if (step == "first backup") copied_ = CopiedFiles(full);
    return kExitSuccess;
  }

  int ChangeHandset() {
    Say("2. Changes on the handset copy");
    // Needs copied_ from the first backup and fills changes_, whose modifiedFile is the example
    // for the history and the suggested commands.
    if (auto why = ChangeHandsetCopy(ws_.handset, copied_, &changes_)) return Stop("change the handset copy", kExitFailed, *why);
    nlohmann::json list = nlohmann::json::array();
    for (const DemoChange& change : changes_.changes) {
      list.push_back({{"change", change.kind},
                      {"handsetPath", change.handsetPath},
                      {"hostPath", change.host.string()},
                      {"detail", change.detail}});
      // Pads the kind to 10 columns, so a kind of 7 letters gets 3 spaces; kinds are expected to
      // fit in those 10.
      std::string line = "   " + change.kind + std::string(10 - change.kind.size(), ' ') + change.handsetPath;
      if (!change.detail.empty()) line += "   (" + change.detail + ")";
      Say(line);
    }
    out_.Result()["changes"] = list;
    Say("");
    return kExitSuccess;
  }

  // Prints the result, removes a temporary workspace, and returns `exitCode`.
  int Finish(int exitCode) {
    // Once UseHome has run, the registry file lies in the workspace, so it is closed before the
    // folder is removed.
    reg::CloseRegistry();
    if (created_ && !ws_.kept) {
      std::error_code error;
      fs::remove_all(ws_.root, error);
      if (error) std::cerr << "dabackup: cannot remove the workspace " << ws_.root.string() << ": " << error.message() << '\n';
    }
    out_.Result()["succeeded"] = exitCode == kExitSuccess;
    out_.Result()["exitCode"] = exitCode;
    if (out_.IsJson()) {
      std::cout << out_.Result().dump() << '\n';
    } else if (created_ && exitCode == kExitSuccess) {
      Say(ws_.kept ? "\nThe workspace stays in " + ws_.root.string() + "; remove it when you are done."
                   : "\nThe workspace was removed.");
    }
    return exitCode;
  }

  const AppContext& context_;
  AppContext steps_;
  DemoOptions options_;
  fs::path sample_;
  Workspace ws_;
  bool created_ = false;
  StoredDataPath dataPath_;
  std::vector<std::string> copied_;
  DemoChanges changes_;
  DemoOutput out_;
};

}  // namespace

void AddDemoCommands(CLI::App& app, AppContext& context) {
  // Shared because CLI11 fills the options while parsing, after this function has returned, and
  // the action reads them later still; the lambdas keep them alive.
  auto options = std::make_shared<DemoOptions>();
  auto* demo = app.add_subcommand(
      "demo", "Back up a copy of the sample handset, change it, back it up again, and show what happened");
  demo->add_option("--keep", options->keep, "Work in DIR (new or empty) and keep it afterwards")->type_name("DIR");
  demo->add_option("--sample", options->sample, "The handset folder to copy (default: the sample handset)")
      ->type_name("DIR");
  demo->footer(
      "The demo works in a workspace of its own (home, registry, data folder and a copy of the handset); your "
      "home and your handset folders are never touched.");
  demo->callback([&context, options] {
    context.action = [&context, options] {
      StopSignals stopSignals;
      return Demo(context, *options).Run();
    };
  });
}

}  // namespace dab::app
