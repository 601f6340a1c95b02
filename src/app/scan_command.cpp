// dabackup scan [--drives LETTERS]: compares the handset with its copy on this computer and
// shows what a backup would do, without changing anything.

#include <unistd.h>

#include <atomic>
#include <cctype>
#include <csignal>
#include <iostream>
#include <memory>
#include <string>

#include "app/commands.h"
#include "app/exit_codes.h"
#include "engine/settings.h"
#include "engine/simple_backup_process.h"
#include "platform/base/com_object.h"
#include "platform/base/text.h"

namespace dab::app {
namespace {

struct ScanOptions {
  std::string handset;
  std::string drives;  // empty: the drives whose backup choice is on
};

std::atomic<bool> g_interrupted{false};

// Shows the scan's progress on a terminal; Ctrl-C asks the engine to stop.
class ScanProgress final : public ComObject<IBackupProgress> {
 public:
  explicit ScanProgress(bool show) : show_(show) {}
  // Clears the progress line before the results are printed.
  void Finish() {
    if (shown_) std::cerr << "\r              \r" << std::flush;
    shown_ = false;
    show_ = false;
  }
  HRESULT OnMessage(const OLECHAR* text) override {
    if (text) std::cerr << text::ToUtf8Lossy(text) << '\n';
    return S_OK;
  }
  HRESULT OnProgress(const OLECHAR*, const OLECHAR*, LONG, LONG percent, LONG* cancelFlag) override {
    if (g_interrupted && cancelFlag) *cancelFlag = 1;
    if (show_ && percent != last_) {
      std::cerr << "\rscanning " << percent << "%" << std::flush;
      shown_ = true;
      last_ = percent;
    }
    return S_OK;
  }
  HRESULT OnArchiveProgress(LONG, LONG*) override { return S_OK; }
  HRESULT OnRemoveProgress(LONG, LONG*) override { return S_OK; }

 private:
  bool show_;
  bool shown_ = false;
  LONG last_ = -1;
};

std::string Utf8(std::u16string_view text) { return text::ToUtf8Lossy(text); }

std::string CodeText(LONG code) {
  switch (code) {
    case 1: return "the scan was cancelled";
    case 2: return "not found";
    case 3: return "folder not found";
    case 5: return "access denied";
    case 21: return "the drive is not ready";
    case 38: return "the handset's reply ended early";
    case 123: return "a name that cannot be a file name on this computer";
    case 183: return "another chosen drive has the same folder name";
    case 206: return "the path is too long for this computer";
    case 995: return "cancelled";
    case 2250: return "the handset is not connected";
    default: return "error " + std::to_string(code);
  }
}

nlohmann::json EntryJson(const engine::FileEntry& entry) {
  return {{"path", Utf8(entry.path)},
          {"attributes", entry.attributes},
          {"size", entry.size},
          {"type", Utf8(entry.fileType)},
          {"modified", time::ToTicks(entry.modified)},
          {"problem", {{"kind", entry.problemKind}, {"code", entry.problemCode}, {"path", Utf8(entry.problemPath)}}}};
}

nlohmann::json ListJson(const engine::FileList& list) {
  nlohmann::json out = nlohmann::json::array();
  for (const engine::FileEntry& entry : list) out.push_back(EntryJson(entry));
  return out;
}

std::string Bytes(std::int64_t bytes) {
  if (bytes < 10 * 1024) return std::to_string(bytes) + " bytes";
  if (bytes < 10 * 1024 * 1024) return std::to_string(bytes / 1024) + " KiB";
  return std::to_string(bytes / (1024 * 1024)) + " MiB";
}

std::string Summary(const engine::EngineState& state, LONG result) {
  std::size_t files = 0;
  for (const engine::FileEntry& entry : state.CopyList) files += entry.refusedByScan ? 0 : 1;
  std::string out = "drives:";
  for (std::size_t i = 0; i < state.DriveLetters.size(); ++i)
    out += " " + Utf8(state.DriveLetters[i]) + " (" + Utf8(state.DriveNames[i]) + ")";
  if (state.DriveLetters.empty()) out += " none";
  out += "\nto copy:                   " + std::to_string(files) + " files, " + Bytes(state.BytesToCopy);
  out += "\nto archive:                " + std::to_string(state.ArchiveList.size());
  out += "\nto remove:                 " + std::to_string(state.RemovalList.size());
  out += "\nempty folders to create:   " + std::to_string(state.FoldersToCreate.size());
  out += "\nempty folders to remove:   " + std::to_string(state.FoldersToRemove.size());
  std::string problems;
  for (const engine::FileEntry& entry : state.CopyList)
    if (entry.HasProblem()) problems += "\n  " + Utf8(entry.problemPath) + ": " + CodeText(static_cast<LONG>(entry.problemCode));
  if (!problems.empty()) out += "\nnot taken:" + problems;
  if (result != 0) out += "\nthe scan stopped: " + CodeText(result);
  return out;
}

// The drives to scan: the given letters, or those whose backup choice is on.
std::u16string ChosenDrives(ISimpleBackupProcess& engine, const std::string& given, LONG* result) {
  if (!given.empty()) {
    std::u16string letters;
    for (char c : given) letters.push_back(static_cast<char16_t>(std::toupper(static_cast<unsigned char>(c))));
    return letters;
  }
  OLECHAR all[261] = {};
  engine.GetDrives(result, all, 0);
  std::u16string chosen;
  for (const OLECHAR* letter = all; *result == 0 && *letter; ++letter) {
    LONG backup = 0;
    LONG status = 0;
    engine.GetDriveBackup(&status, *letter, &backup);
    if (status == 0 && backup == 1) chosen.push_back(*letter);
  }
  return chosen;
}

}  // namespace

void AddScanCommands(CLI::App& app, AppContext& context) {
  auto options = std::make_shared<ScanOptions>();
  auto* scan = app.add_subcommand("scan", "Compare the handset with its copy on this computer; nothing is changed");
  scan->add_option("--drives", options->drives, "The drive letters to scan, such as CD (default: the drives backed up)")
      ->type_name("LETTERS")
      ->check([](const std::string& text) {
        for (char c : text)
          if (!std::isalpha(static_cast<unsigned char>(c))) return std::string("drive letters only, such as CD");
        return std::string();
      });
  scan->add_option("--handset", options->handset, "The handset folder (default: $DABACKUP_HANDSET)")->type_name("DIR");
  scan->callback([&context, options] {
    context.action = [&context, options] {
      g_interrupted = false;
      std::signal(SIGINT, [](int) { g_interrupted = true; });
      auto progress = ComPtr<ScanProgress>::Adopt(new ScanProgress(!context.json && ::isatty(2)));
      return WithConnectedEngine(context, options->handset, progress.Get(), [&](ISimpleBackupProcess& engine) {
        engine::EngineState* state = engine::EngineStateOf(&engine);
        if (!state) return context.Fail(kExitFailed, "the engine does not show its lists");
        if (state->DataPath.empty())
          return context.Fail(kExitFailed, "no data path is set for " + Utf8(state->DeviceName) +
                                               "; choose one with 'dabackup config set data-path DIR'");
        LONG result = 0;
        const std::u16string drives = ChosenDrives(engine, options->drives, &result);
        if (result != 0) return context.Fail(kExitFailed, "cannot list the handset's drives: " + CodeText(result));
        engine.ScanDevice(&result, drives.c_str());
        progress->Finish();
        nlohmann::json driveList = nlohmann::json::array();
        for (std::size_t i = 0; i < state->DriveLetters.size(); ++i)
          driveList.push_back({{"letter", Utf8(state->DriveLetters[i])}, {"name", Utf8(state->DriveNames[i])}});
        const nlohmann::json out = {
            {"result", result},
            {"handsetVersion", Utf8(state->HandsetVersion)},
            {"drives", driveList},
            {"bytesToCopy", state->BytesToCopy},
            {"lists",
             {{"copy", ListJson(state->CopyList)},
              {"archive", ListJson(state->ArchiveList)},
              {"removal", ListJson(state->RemovalList)},
              {"handsetEmptyFolders", ListJson(state->HandsetEmptyFolders)},
              {"pcEmptyFolders", ListJson(state->PcEmptyFolders)},
              {"foldersToCreate", ListJson(state->FoldersToCreate)},
              {"foldersToRemove", ListJson(state->FoldersToRemove)}}}};
        context.Print(out, Summary(*state, result));
        return result == 0 ? kExitSuccess : kExitFailed;
      });
    };
  });
}

}  // namespace dab::app
