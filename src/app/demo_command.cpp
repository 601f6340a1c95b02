// dabackup demo [--keep DIR] [--sample DIR]: a whole backup story in a few seconds, in a
// workspace of its own (home, registry, data folder and a copy of the sample handset): a first
// backup, a few changes on the handset copy, a second backup, and what that left behind.

#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "app/backup_session.h"
#include "app/catalogue_history.h"
#include "app/commands.h"
#include "app/component_client.h"
#include "app/data_path_setting.h"
#include "app/exit_codes.h"
#include "app/folder_checks.h"
#include "app/progress_display.h"
#include "app/session_view.h"
#include "app/stop_signals.h"
#include "engine/settings.h"
#include "platform/base/com_ptr.h"
#include "platform/base/text.h"
#include "platform/files/pc_files.h"
#include "platform/registry/home.h"
#include "platform/registry/registry.h"

namespace dab::app {
namespace {

namespace fs = std::filesystem;

struct DemoOptions {
  std::string keep;    // empty: a fresh temporary folder, removed at the end
  std::string sample;  // empty: the sample handset of the source tree
};

// The changes made to the sample handset's copy. For another handset (--sample) the files are
// chosen among those the first backup copied.
constexpr const char* kSampleModified = "C:\\Documents\\Letters\\To the bank.txt";
constexpr const char* kSampleAdded = "C:\\Documents\\Letters\\Reply from the bank.txt";
constexpr const char* kSampleRemoved = "C:\\Documents\\Zero.txt";
constexpr const char* kSampleEmptied = "D:\\Music";

struct Workspace {
  fs::path root;
  fs::path home;
  fs::path data;
  fs::path handset;
  bool kept = false;
};

struct Change {
  std::string kind;  // modified, added, removed, emptied
  std::string handsetPath;
  fs::path host;
  std::string detail;
};

// A word is left as it is; anything else is quoted for a POSIX shell.
std::string ShellWord(const std::string& word) {
  const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](unsigned char c) {
    return std::isalnum(c) || std::string_view("_-./:=@%+,").find(static_cast<char>(c)) != std::string_view::npos;
  });
  if (plain) return word;
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string Indented(const std::string& text, const std::string& indent) {
  std::string out = indent;
  for (char c : text) {
    out += c;
    if (c == '\n') out += indent;
  }
  return out;
}

// "C:\Documents\a.txt" → the host path in the handset folder (drive folder C, c, C: or c:).
fs::path HostOfHandsetPath(const fs::path& handset, const std::string& handsetPath) {
  if (handsetPath.size() < 3 || handsetPath[1] != ':' || handsetPath[2] != '\\') return {};
  const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(handsetPath[0])));
  const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(handsetPath[0])));
  fs::path drive = handset / std::string{upper};
  std::error_code ignored;
  for (const std::string& name : {std::string{upper}, std::string{lower}, std::string{upper, ':'}, std::string{lower, ':'}}) {
    if (fs::is_directory(handset / name, ignored)) {
      drive = handset / name;
      break;
    }
  }
  fs::path host = drive;
  std::size_t start = 3;
  while (start < handsetPath.size()) {
    const std::size_t end = std::min(handsetPath.find('\\', start), handsetPath.size());
    host /= handsetPath.substr(start, end - start);
    start = end + 1;
  }
  return host;
}

std::string ParentOf(const std::string& handsetPath) {
  const std::size_t slash = handsetPath.rfind('\\');
  return slash == std::string::npos ? std::string() : handsetPath.substr(0, slash);
}

bool IsWithin(const std::string& handsetPath, const std::string& folder) {
  return handsetPath.size() > folder.size() && handsetPath.compare(0, folder.size(), folder) == 0 &&
         handsetPath[folder.size()] == '\\';
}

// The handset's own files (its version file, exclusion lists, databases) live below \System.
bool IsSystemFile(const std::string& handsetPath) {
  std::string rest = handsetPath.size() > 3 ? handsetPath.substr(3, 7) : std::string();
  std::transform(rest.begin(), rest.end(), rest.begin(), [](unsigned char c) { return std::tolower(c); });
  return rest == "system\\";
}

// The handset files the backup `report` copied, in order.
std::vector<std::string> CopiedFiles(const nlohmann::json& report) {
  std::set<std::string> failed;
  for (const auto& problem : report.at("problems")) failed.insert(problem.value("path", std::string()));
  std::vector<std::string> files;
  for (const auto& entry : report.at("scan").at("lists").at("copy")) {
    const std::string path = entry.value("path", std::string());
    const bool folder = (entry.value("attributes", 0u) & files::FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (!entry.value("refusedByScan", false) && !folder && !failed.contains(path)) files.push_back(path);
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Makes `home` the home folder, its registry.db the registry and DABACKUP_HOME, for this process
// and the libraries it loads.
void UseHome(const fs::path& home) {
  reg::CloseRegistry();
  SetHomeFolder(home);
  reg::UseRegistryFile(home / "registry.db");
  ::setenv("DABACKUP_HOME", home.c_str(), 1);
}

class Demo {
 public:
  Demo(const AppContext& context, DemoOptions options) : context_(context), options_(std::move(options)) {
    steps_ = context;
    steps_.json = false;  // the steps report failures on standard error; the demo prints its own result
  }

  int Run() {
    if (int rc = PrepareWorkspace()) return Finish(rc);
    if (int rc = CopySample()) return Finish(rc);
    if (int rc = SetDataPath()) return Finish(rc);
    if (int rc = Backup("first backup", "1. First backup of every drive whose backup choice is on")) return Finish(rc);
    if (int rc = ChangeHandset()) return Finish(rc);
    if (int rc = Backup("second backup", "3. Second backup")) return Finish(rc);
    ShowArchiveLevelOne();
    if (int rc = ShowHistory()) return Finish(rc);
    ShowRegistryStamp();
    ShowNextCommands();
    return Finish(kExitSuccess);
  }

 private:
  void Say(const std::string& text) const {
    if (!context_.json) std::cout << text << '\n' << std::flush;
  }

  // Records why the demo stopped; `shown` when the step has said so on standard error already.
  int Stop(const std::string& step, int exitCode, const std::string& why, bool shown = false) {
    out_["failedStep"] = step;
    out_["error"] = why;
    if (!shown) std::cerr << "dabackup: " << why << '\n';
    std::cerr << "dabackup: the demo stopped at its step '" << step << "'\n";
    return exitCode;
  }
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
      if (fs::exists(keep, error) && (!fs::is_directory(keep, error) || !fs::is_empty(keep, error)))
        return Stop("prepare the workspace", kExitUsage,
                    "--keep " + options_.keep + ": " + keep.string() +
                        " is not an empty folder; name a new or empty folder for the demo's files");
      if (IsInside(keep, sample_))
        return Stop("prepare the workspace", kExitUsage,
                    "--keep " + options_.keep + ": the workspace cannot lie inside the sample handset " + sample_.string());
      fs::create_directories(keep, error);
      if (error)
        return Stop("prepare the workspace", kExitFailed, "cannot create " + keep.string() + ": " + error.message());
      ws_.root = keep;
      ws_.kept = true;
    } else {
      std::string pattern = (fs::temp_directory_path(error) / "dabackup-demo-XXXXXX").string();
      if (error || ::mkdtemp(pattern.data()) == nullptr)
        return Stop("prepare the workspace", kExitFailed, "cannot create a temporary folder in " +
                                                             fs::temp_directory_path(error).string());
      ws_.root = pattern;
    }
    created_ = true;
    ws_.home = ws_.root / "home";
    ws_.data = ws_.root / "data";
    ws_.handset = ws_.root / "handset";
    UseHome(ws_.home);
    if (auto why = EnsureHomeFolder()) return Stop("prepare the workspace", kExitRegistry, *why);
    out_["workspace"] = {{"folder", ws_.root.string()},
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
      if (!it->is_regular_file(error) || it->is_symlink(error)) continue;
      std::error_code ignored;
      fs::last_write_time(ws_.handset / fs::relative(it->path(), sample_, ignored), it->last_write_time(ignored), ignored);
    }
    Say("  handset copy  " + ws_.handset.string() + "   (of " + sample_.string() + ")");
    return kExitSuccess;
  }

  int SetDataPath() {
    if (int rc = StoreDataPath(steps_, ws_.data.string(), &dataPath_)) return StepFailed("set the data path", rc);
    out_["workspace"]["device"] = dataPath_.device;
    out_["workspace"]["dataPath"] = dataPath_.pcPath;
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
                                       [&](ISimpleBackupProcess& engine) { return RunBackupSession(steps_, engine, {}, &report); });
    if (report.json.is_null()) return StepFailed(step, rc == kExitSuccess ? kExitFailed : rc);
    nlohmann::json run = report.json;
    run.erase("scan");
    run["step"] = step;
    out_["runs"].push_back(run);
    Say(Indented(report.text, "   ") + "\n");
    for (const std::string& problem : report.problems) steps_.Problem(problem);
    if (report.result != 0)
      return Stop(step, ExitCodeOfResult(report.result),
                  "the " + step + " ended with result " + std::to_string(report.result) + ": " + CodeText(report.result));
    if (step == "first backup") copied_ = CopiedFiles(report.json);
    return kExitSuccess;
  }

  // The file to change: the sample's, else the first copied file this user may write.
  std::optional<std::string> Pick(const char* preferred, const std::vector<std::string>& candidates,
                                  const std::set<std::string>& taken) {
    std::error_code ignored;
    auto usable = [&](const std::string& path) {
      const fs::path host = HostOfHandsetPath(ws_.handset, path);
      return !taken.contains(path) && !IsSystemFile(path) && fs::is_regular_file(host, ignored) &&
             (fs::status(host, ignored).permissions() & fs::perms::owner_write) != fs::perms::none;
    };
    if (std::find(candidates.begin(), candidates.end(), preferred) != candidates.end() && usable(preferred))
      return preferred;
    for (const std::string& path : candidates)
      if (usable(path)) return path;
    return std::nullopt;
  }

  int ChangeHandset() {
    const std::string step = "change the handset copy";
    Say("2. Changes on the handset copy");
    std::set<std::string> taken;
    const auto modified = Pick(kSampleModified, copied_, taken);
    if (!modified) return Stop(step, kExitFailed, "the first backup copied no file that the demo could change");
    taken.insert(*modified);
    std::vector<std::string> reversed(copied_.rbegin(), copied_.rend());
    const auto removed = Pick(kSampleRemoved, reversed, taken);
    if (removed) taken.insert(*removed);

    std::error_code error;
    const fs::path modifiedHost = HostOfHandsetPath(ws_.handset, *modified);
    const auto before = fs::last_write_time(modifiedHost, error);
    std::ofstream(modifiedHost, std::ios::app | std::ios::binary) << "\nP.S. Changed by the dabackup demo.\n";
    // Well past the engine's rule for an unchanged copy (same minute, up to 2 seconds later).
    fs::last_write_time(modifiedHost, before + std::chrono::hours(1), error);
    if (error) return Stop(step, kExitFailed, "cannot change " + modifiedHost.string() + ": " + error.message());
    changes_.push_back({"modified", *modified, modifiedHost, "a line added; its time set 1 hour later"});

    const std::string added = *modified == kSampleModified ? std::string(kSampleAdded) : NewFileBeside(*modified);
    const fs::path addedHost = HostOfHandsetPath(ws_.handset, added);
    std::ofstream(addedHost, std::ios::binary) << "A new file, added by the dabackup demo.\n";
    if (!fs::is_regular_file(addedHost, error)) return Stop(step, kExitFailed, "cannot create " + addedHost.string());
    changes_.push_back({"added", added, addedHost, ""});

    if (removed) {
      const fs::path host = HostOfHandsetPath(ws_.handset, *removed);
      if (!fs::remove(host, error)) return Stop(step, kExitFailed, "cannot remove " + host.string() + ": " + error.message());
      changes_.push_back({"removed", *removed, host, ""});
    }
    if (const auto folder = FolderToEmpty(taken)) {
      const fs::path host = HostOfHandsetPath(ws_.handset, *folder);
      std::string names;
      for (const auto& item : fs::directory_iterator(host, error)) {
        names += (names.empty() ? "" : ", ") + item.path().filename().string();
        fs::remove_all(item.path(), error);
        if (error) return Stop(step, kExitFailed, "cannot empty " + host.string() + ": " + error.message());
      }
      changes_.push_back({"emptied", *folder, host, names + " removed"});
    }

    nlohmann::json list = nlohmann::json::array();
    for (const Change& change : changes_) {
      list.push_back({{"change", change.kind},
                      {"handsetPath", change.handsetPath},
                      {"hostPath", change.host.string()},
                      {"detail", change.detail}});
      std::string line = "   " + change.kind + std::string(10 - change.kind.size(), ' ') + change.handsetPath;
      if (!change.detail.empty()) line += "   (" + change.detail + ")";
      Say(line);
    }
    out_["changes"] = list;
    Say("");
    changedFile_ = *modified;
    return kExitSuccess;
  }

  std::string NewFileBeside(const std::string& handsetPath) {
    const std::string folder = ParentOf(handsetPath);
    std::error_code ignored;
    for (int n = 1;; ++n) {
      const std::string name = folder + "\\New note" + (n == 1 ? std::string() : " " + std::to_string(n)) + ".txt";
      if (!fs::exists(HostOfHandsetPath(ws_.handset, name), ignored)) return name;
    }
  }

  // The sample's folder, else the folder of a copied file that holds none of the changed files.
  std::optional<std::string> FolderToEmpty(const std::set<std::string>& taken) {
    std::vector<std::string> folders;
    if (std::any_of(copied_.begin(), copied_.end(), [](const std::string& p) { return IsWithin(p, kSampleEmptied); }))
      folders.push_back(kSampleEmptied);
    for (const std::string& path : copied_) folders.push_back(ParentOf(path));
    for (const std::string& folder : folders) {
      if (folder.size() <= 2 || IsSystemFile(folder + "\\")) continue;  // a drive's root, the handset's own
      const bool holdsChange = std::any_of(taken.begin(), taken.end(), [&](const std::string& p) { return IsWithin(p, folder); });
      std::error_code ignored;
      if (!holdsChange && fs::is_directory(HostOfHandsetPath(ws_.handset, folder), ignored)) return folder;
    }
    return std::nullopt;
  }

  void ShowArchiveLevelOne() {
    Say("4. Older copies now kept at archive level 1");
    nlohmann::json copies = nlohmann::json::array();
    fs::path archive;
    std::error_code error;
    if (files::MapToHost(text::FromUtf8(dataPath_.pcPath + "\\Archive1"), &archive) == ERROR_SUCCESS &&
        fs::is_directory(archive, error)) {
      std::vector<std::string> found;
      for (auto it = fs::recursive_directory_iterator(archive, error); !error && it != fs::recursive_directory_iterator();
           it.increment(error))
        if (it->is_regular_file(error)) found.push_back(it->path().string());
      std::sort(found.begin(), found.end());
      for (const std::string& copy : found) {
        copies.push_back(copy);
        Say("   " + copy);
      }
    }
    if (copies.empty()) Say("   (none)");
    out_["levelOneCopies"] = copies;
    Say("");
  }

  int ShowHistory() {
    Say("5. The catalogue's history of " + changedFile_ + ", at every level");
    nlohmann::json data;
    std::string text;
    if (int rc = ReadHandsetFileHistory(steps_, changedFile_, &data, &text)) return StepFailed("read the catalogue history", rc);
    data["handsetPath"] = changedFile_;
    out_["history"] = data;
    Say(Indented(text, "   ") + "\n");
    return kExitSuccess;
  }

  void ShowRegistryStamp() {
    const std::u16string key = engine::BackupSettingsKeyPath(text::FromUtf8(dataPath_.device));
    nlohmann::json stamp = {{"key", "HKEY_CURRENT_USER\\" + text::ToUtf8Lossy(key)}};
    Say("6. What the last run stamped in the registry, below " + stamp["key"].get<std::string>());
    for (const auto& [name, field] : {std::pair{u"LastBackup", "lastBackup"}, std::pair{u"BytesPerSec", "bytesPerSec"},
                                      std::pair{u"LastBaudRate", "lastBaudRate"}}) {
      reg::UniqueKey subkey;
      std::u16string value;
      const bool found = reg::RegOpenKeyEx(reg::HKEY_CURRENT_USER, key + u"\\" + name, subkey.Put()) == ERROR_SUCCESS &&
                         reg::GetStringValue(subkey.Get(), u"", &value) == ERROR_SUCCESS;
      stamp[field] = found ? nlohmann::json(text::ToUtf8Lossy(value)) : nlohmann::json();
      const std::string label = text::ToUtf8Lossy(name);
      std::string shown = found ? text::ToUtf8Lossy(value) : "(not written)";
      if (name == std::u16string_view(u"BytesPerSec") && shown == "0") shown += "   (measured only when a copy stage lasts a second or more)";
      Say("   " + label + std::string(14 - label.size(), ' ') + shown);
    }
    out_["registryStamp"] = stamp;
    Say("");
  }

  void ShowNextCommands() {
    fs::path self;
    const bool found = files::MapToHost(files::ModuleFileName(), &self) == ERROR_SUCCESS && !self.empty();
    const std::string program = ShellWord(found ? self.string() : "dabackup");
    const std::string home = program + " --home " + ShellWord(ws_.home.string());
    const std::string handset = " --handset " + ShellWord(ws_.handset.string());
    const std::vector<std::string> commands = {
        home + " catalogue list",
        home + " catalogue history " + ShellWord(changedFile_),
        home + " scan" + handset,
        home + " backup" + handset,
        home + " registry export --key 'HKEY_CURRENT_USER\\SOFTWARE\\Corvanta'",
    };
    out_["next"] = commands;
    Say(ws_.kept ? "Try next:" : "Try next (with --keep DIR, since this workspace is removed now):");
    for (const std::string& command : commands) Say("  " + command);
  }

  // Prints the result, removes a temporary workspace, and returns `exitCode`.
  int Finish(int exitCode) {
    reg::CloseRegistry();
    if (created_ && !ws_.kept) {
      std::error_code error;
      fs::remove_all(ws_.root, error);
      if (error) std::cerr << "dabackup: cannot remove the workspace " << ws_.root.string() << ": " << error.message() << '\n';
    }
    out_["succeeded"] = exitCode == kExitSuccess;
    out_["exitCode"] = exitCode;
    if (context_.json) {
      std::cout << out_.dump() << '\n';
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
  std::vector<Change> changes_;
  std::string changedFile_;
  nlohmann::json out_ = {{"runs", nlohmann::json::array()}};
};

}  // namespace

void AddDemoCommands(CLI::App& app, AppContext& context) {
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
