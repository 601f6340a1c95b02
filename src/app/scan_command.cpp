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
#include "app/session_view.h"
#include "platform/base/com_object.h"
#include "platform/base/com_ptr.h"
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
        nlohmann::json session;
        if (int rc = DescribeSessionWithDataPath(context, engine, &session)) return rc;
        std::string error;
        LONG result = 0;
        const std::u16string drives = ChosenDrives(engine, options->drives, &result);
        if (result != 0) return context.Fail(kExitFailed, "cannot list the handset's drives: " + CodeText(result));
        engine.ScanDevice(&result, drives.c_str());
        progress->Finish();
        if (!DescribeSession(engine, &session, &error)) return context.Fail(kExitFailed, error);
        if (context.json) {
          if (!WriteScanJson([](std::string_view text) { std::cout << text; }, engine, session, result, &error))
            return context.Fail(kExitFailed, error);
          std::cout << '\n';
        } else {
          std::string summary;
          if (!ScanSummary(engine, session, result, &summary, &error)) return context.Fail(kExitFailed, error);
          std::cout << summary << '\n';
        }
        return result == 0 ? kExitSuccess : kExitFailed;
      });
    };
  });
}

}  // namespace dab::app
