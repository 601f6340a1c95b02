// dabackup backup [--drives LETTERS] [--retry] [--no-progress]: backs the handset up to this
// computer: scans the chosen drives, runs the backup, reports (and with --retry retries once)
// the files that failed.

#include <unistd.h>

#include <atomic>
#include <cctype>
#include <csignal>
#include <iostream>
#include <memory>
#include <string>

#include "app/backup_session.h"
#include "app/commands.h"
#include "app/exit_codes.h"
#include "app/session_view.h"
#include "platform/base/com_object.h"
#include "platform/base/com_ptr.h"
#include "platform/base/text.h"
#include "platform/base/ui_hooks.h"

namespace dab::app {
namespace {

struct BackupOptions {
  std::string handset;
  std::string drives;  // empty: the drives whose backup choice is on
  bool noProgress = false;
  bool retry = false;
};

std::atomic<bool> g_interrupted{false};

// Shows the run's progress on standard error: one line that keeps being rewritten on a terminal
// (stage, percent, file, remaining time), plain lines otherwise. Ctrl-C asks the engine to stop.
class BackupProgress final : public ComObject<IBackupProgress> {
 public:
  BackupProgress(bool show, bool terminal) : show_(show), terminal_(terminal) {}

  // Clears the progress line, so that other output starts on a line of its own.
  void ClearLine() {
    if (terminal_ && lineShown_) std::cerr << "\r" << std::string(lastWidth_, ' ') << "\r" << std::flush;
    lineShown_ = false;
  }
  // No more progress: the results follow.
  void Finish() {
    ClearLine();
    show_ = false;
  }

  HRESULT OnMessage(const OLECHAR* text) override {
    if (text && show_) Line(std::string("handset: ") + Utf8(text), true);
    return S_OK;
  }
  HRESULT OnProgress(const OLECHAR* handsetPath, const OLECHAR*, LONG seconds, LONG percent, LONG* cancel) override {
    Poll(cancel);
    if (!running_) {  // the scan, before the run's first stage
      Stage("scanning", percent);
      return S_OK;
    }
    const std::string file = handsetPath ? Shown(handsetPath) : std::string();
    if (terminal_) {
      std::string line = Percent(percent) + " copying";
      if (!file.empty()) line += " " + file;
      if (seconds > 0 && percent < 100) line += "  (about " + Duration(seconds) + " left)";
      Line(line, false);
    } else if (!file.empty() && file != lastFile_) {
      Line("copying " + file, true);
    }
    if (!file.empty()) lastFile_ = file;
    return S_OK;
  }
  HRESULT OnArchiveProgress(LONG percent, LONG* cancel) override {
    Poll(cancel);
    running_ = true;
    Stage("archiving", percent);
    return S_OK;
  }
  HRESULT OnRemoveProgress(LONG percent, LONG* cancel) override {
    Poll(cancel);
    Stage("removing old copies", percent);
    return S_OK;
  }

 private:
  // A handset name may hold control characters (a TAB): shown as spaces.
  static std::string Shown(std::u16string_view text) {
    std::string shown = Utf8(text);
    for (char& c : shown)
      if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    return shown;
  }
  static void Poll(LONG* cancel) {
    if (g_interrupted && cancel) *cancel = 1;
  }
  static std::string Percent(LONG percent) {
    std::string text = std::to_string(percent) + "%";
    return std::string(text.size() < 4 ? 4 - text.size() : 0, ' ') + text;
  }
  static std::string Duration(LONG seconds) {
    if (seconds < 120) return std::to_string(seconds) + " s";
    return std::to_string(seconds / 60) + " min";
  }
  void Stage(const std::string& name, LONG percent) {
    if (terminal_) {
      Line(Percent(percent) + " " + name, false);
    } else if (name != lastStage_) {
      Line(name, true);
    }
    lastStage_ = name;
  }
  void Line(std::string text, bool plain) {
    if (!show_) return;
    if (plain || !terminal_) {
      ClearLine();
      std::cerr << text << '\n';
      return;
    }
    constexpr std::size_t kWidth = 100;
    if (text.size() > kWidth) text = text.substr(0, kWidth - 3) + "...";
    std::cerr << "\r" << text;
    if (text.size() < lastWidth_) std::cerr << std::string(lastWidth_ - text.size(), ' ');
    std::cerr << std::flush;
    lastWidth_ = text.size();
    lineShown_ = true;
  }

  bool show_;
  bool terminal_;
  bool running_ = false;  // the run has begun (the scan's progress comes first)
  bool lineShown_ = false;
  std::size_t lastWidth_ = 0;
  std::string lastFile_;
  std::string lastStage_;
};

int Backup(const AppContext& context, ISimpleBackupProcess& engine, const BackupOptions& options,
           BackupProgress& progress) {
  BackupReport report;
  const int exitCode = RunBackupSession(context, engine, {options.drives, options.retry, context.json}, &report);
  progress.Finish();
  if (!report.started) return exitCode;  // it could not start, and said why
  if (context.json) {
    std::cout << report.json << '\n';
  } else if (!report.text.empty()) {
    std::cout << report.text << '\n';
  }
  return exitCode;
}

}  // namespace

void AddBackupCommands(CLI::App& app, AppContext& context) {
  auto options = std::make_shared<BackupOptions>();
  auto* backup = app.add_subcommand("backup", "Back the handset up to this computer");
  backup->add_option("--drives", options->drives, "The drive letters to back up, such as CD (default: the drives chosen with 'dabackup drives set')")
      ->type_name("LETTERS")
      ->check([](const std::string& text) {
        for (char c : text)
          if (!std::isalpha(static_cast<unsigned char>(c))) return std::string("drive letters only, such as CD");
        return std::string();
      });
  backup->add_option("--handset", options->handset, "The handset folder (default: $DABACKUP_HANDSET)")->type_name("DIR");
  backup->add_flag("--no-progress", options->noProgress, "Show no progress while the backup runs");
  backup->add_flag("--retry", options->retry, "Try every file that failed once more before reporting it");
  backup->footer("Ctrl-C stops the backup cleanly: nothing is left half-written, and the next backup goes on.");
  backup->callback([&context, options] {
    context.action = [&context, options] {
      g_interrupted = false;
      std::signal(SIGINT, [](int) { g_interrupted = true; });
      const bool show = !options->noProgress && !context.json;
      auto progress = ComPtr<BackupProgress>::Adopt(new BackupProgress(show, ::isatty(2) != 0));
      // The engine's notices ("The file (...) could not be archived") are warning lines here.
      ui::MessageBoxHandler previous = ui::SetMessageBoxHandler([&](std::u16string_view text, std::u16string_view, unsigned) {
        progress->ClearLine();
        std::cerr << "dabackup: warning: " << Utf8(text) << '\n';
        return ui::IDOK;
      });
      const int exitCode = WithConnectedEngine(context, options->handset, static_cast<IBackupProgress*>(progress.Get()),
                                               [&](ISimpleBackupProcess& engine) {
                                                 return Backup(context, engine, *options, *progress.Get());
                                               });
      std::signal(SIGINT, SIG_DFL);
      ui::SetMessageBoxHandler(std::move(previous));
      return exitCode;
    };
  });
}

}  // namespace dab::app
