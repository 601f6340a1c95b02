#pragma once
// The engine's progress as a scan or a backup shows it on standard error. On a terminal: one line
// that fits the terminal's width and is redrawn at most ten times a second, with the stage, the
// bytes done of this run, its throughput, the time left at this run's speed and the current
// file's percent. Without a terminal: nothing, unless --verbose asks for a line per stage and per
// file (so that a scheduled run mails nothing but its problems). A stop signal (StopSignals) is
// passed on to the engine's cancel flag.

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "interfaces/simple_backup_process.h"
#include "platform/base/com_object.h"

namespace dab::app {

struct AppContext;

class ProgressDisplay final : public ComObject<IBackupProgress> {
 public:
  enum class Mode {
    kOff,    // nothing (--json, --quiet, --no-progress, or no terminal without --verbose)
    kLines,  // plain lines: one per stage and per file
    kBar,    // one line redrawn in place (a terminal); with --verbose also a line per file
  };
  // The mode for `context` when standard error is (or is not) a terminal.
  static Mode ModeFor(const AppContext& context, bool terminal, bool noProgress = false);

  ProgressDisplay(Mode mode, bool fileLines);

  // The files the run will copy, from the engine's copy list after the scan: their sizes turn the
  // engine's percentages into bytes, throughput and time left.
  void ExpectCopies(ISimpleBackupProcess& engine);
  // Whether anything is shown (otherwise the sizes of the files to copy are not needed).
  bool Showing() const { return mode_ != Mode::kOff; }
  // Clears the progress line, so that other output starts on a line of its own.
  void ClearLine();
  // No more progress: the results follow.
  void Finish();

  HRESULT OnMessage(const OLECHAR* text) override;
  HRESULT OnProgress(const OLECHAR* handsetPath, const OLECHAR* pcPath, LONG seconds, LONG percent,
                     LONG* cancel) override;
  HRESULT OnArchiveProgress(LONG percent, LONG* cancel) override;
  HRESULT OnRemoveProgress(LONG percent, LONG* cancel) override;

 private:
  using Clock = std::chrono::steady_clock;

  void Poll(LONG* cancel);
  void Stage(const std::string& name, LONG percent);
  void CopyProgress(const std::string& file, LONG percent);
  std::string CopyLine() const;
  // Draws `text` as the progress line when `force` or when the last redraw is 100 ms old.
  void Draw(const std::string& text, bool force);
  void PlainLine(const std::string& text);

  Mode mode_;
  bool fileLines_;
  bool running_ = false;   // the run has begun (the scan's progress comes first)
  bool copying_ = false;   // the copy stage has begun
  bool stopNoticed_ = false;
  std::string stage_;
  bool lineShown_ = false;
  std::size_t lastWidth_ = 0;
  Clock::time_point lastDraw_{};
  Clock::time_point copyStart_{};

  // The sizes of the files to copy by a 64-bit digest of their handset paths, sorted: 16 bytes a
  // file, not the path (a first backup copies every file of the handset).
  std::vector<std::pair<std::uint64_t, std::int64_t>> sizes_;
  std::int64_t SizeOf(std::string_view file) const;
  std::int64_t totalBytes_ = 0;
  std::int64_t completedBytes_ = 0;  // the files before the current one
  std::string currentFile_;
  std::int64_t currentSize_ = 0;
  std::int64_t currentBytes_ = 0;
};

}  // namespace dab::app
