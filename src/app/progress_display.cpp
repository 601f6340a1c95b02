#include "app/progress_display.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <vector>

#include "app/app_context.h"
#include "app/session_view.h"
#include "app/stop_signals.h"

namespace dab::app {
namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(100);  // at most ten redraws a second
constexpr auto kSpeedWarmUp = std::chrono::seconds(1);             // no estimate before a second of copying

// The terminal's width in columns (one is kept free: writing the last one wraps some terminals).
std::size_t TerminalWidth() {
  // Standard error is asked, since the line is drawn there. COLUMNS=80 gives 79, and values of 1
  // or less are passed over so that the result stays at least 1.
  struct winsize size {};
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col - 1u;
  if (const char* columns = std::getenv("COLUMNS")) {
    const long value = std::strtol(columns, nullptr, 10);
    if (value > 1) return static_cast<std::size_t>(value - 1);
  }
  return 79;
}

// Characters on screen of UTF-8 text (code points; wide characters count as one).
std::size_t Columns(const std::string& text) {
  // UTF-8 continuation bytes have the form 10xxxxxx and are skipped, so a two-byte letter counts
  // once.
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// The last `width` columns of `text`, led by "..." when it had to be cut.
std::string Tail(const std::string& text, std::size_t width) {
  if (Columns(text) <= width) return text;
  if (width <= 3) return std::string(width, '.');
  std::size_t keep = width - 3;
  std::size_t start = text.size();
  // Walks back byte by byte but counts only bytes that begin a character, so the cut never splits
  // one. With width 8, keep is 5 and "C:\Docs\Note" becomes "...\Note".
  while (start > 0 && keep > 0) {
    --start;
    if ((text[start] & 0xC0) != 0x80) --keep;
  }
  return "..." + text.substr(start);
}

// A handset name may hold control characters (a TAB): shown as spaces.
std::string Shown(const OLECHAR* text) {
  std::string shown = text ? Utf8(text) : std::string();
  // The cast matters: where char is signed, the bytes of non-ASCII letters are negative and would
  // be blanked as well.
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  return shown;
}

std::string Amount(double bytes) {
  char text[32];
  if (bytes < 1024) std::snprintf(text, sizeof text, "%.0f B", bytes);
  else if (bytes < 1024.0 * 1024) std::snprintf(text, sizeof text, "%.1f KiB", bytes / 1024);
  else if (bytes < 1024.0 * 1024 * 1024) std::snprintf(text, sizeof text, "%.1f MiB", bytes / (1024.0 * 1024));
  else std::snprintf(text, sizeof text, "%.2f GiB", bytes / (1024.0 * 1024 * 1024));
  return text;
}

// 45 gives "45s", 75 gives "1:15" and 3725 gives "1:02:05".
std::string Duration(std::int64_t seconds) {
  char text[32];
  if (seconds < 60) std::snprintf(text, sizeof text, "%llds", static_cast<long long>(seconds));
  else if (seconds < 3600)
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60), static_cast<long long>(seconds % 60));
  else
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
  return text;
}

std::string Percent(std::int64_t done, std::int64_t total) {
  // A total of zero counts as finished. The result is padded to four characters ("  7%", " 45%",
  // "100%") so that the text after it does not shift.
  const std::int64_t percent = total > 0 ? std::clamp<std::int64_t>(done * 100 / total, 0, 100) : 100;
  std::string text = std::to_string(percent) + "%";
  return std::string(text.size() < 4 ? 4 - text.size() : 0, ' ') + text;
}

}  // namespace

ProgressDisplay::Mode ProgressDisplay::ModeFor(const AppContext& context, bool terminal, bool noProgress) {
  // These switches win over everything else; --verbose chooses the mode only when there is no
  // terminal.
  if (context.json || context.quiet || noProgress) return Mode::kOff;
  if (terminal) return Mode::kBar;
  return context.verbose ? Mode::kLines : Mode::kOff;
}

ProgressDisplay::ProgressDisplay(Mode mode, bool fileLines) : mode_(mode), fileLines_(fileLines) {}

void ProgressDisplay::ExpectCopies(ISimpleBackupProcess& engine) {
  sizes_.clear();
  totalBytes_ = 0;
  std::string ignored;  // without the sizes the progress shows percentages only
  VisitSessionList(engine, "copy", false, [&](std::string_view text) {
    const nlohmann::json entry = nlohmann::json::parse(text);
    if (entry.value("refusedByScan", false)) return;
    const std::int64_t size = entry.value("size", std::int64_t{0});
    sizes_.emplace_back(std::hash<std::string_view>{}(entry.value("path", std::string())), size);
    totalBytes_ += size;
  }, &ignored);
  std::sort(sizes_.begin(), sizes_.end());
  sizes_.shrink_to_fit();
}

// A digest two paths share (as good as never) shows one of their sizes for the other.
std::int64_t ProgressDisplay::SizeOf(std::string_view file) const {
  const std::uint64_t digest = std::hash<std::string_view>{}(file);
  const auto found = std::lower_bound(sizes_.begin(), sizes_.end(), std::make_pair(digest, std::int64_t{0}),
                                      [](const auto& a, const auto& b) { return a.first < b.first; });
  return found != sizes_.end() && found->first == digest ? found->second : 0;
}

void ProgressDisplay::ClearLine() {
  // Overwrites exactly the columns drawn last, then returns to the line's start.
  if (mode_ == Mode::kBar && lineShown_) std::cerr << "\r" << std::string(lastWidth_, ' ') << "\r" << std::flush;
  lineShown_ = false;
  lastWidth_ = 0;
}

void ProgressDisplay::Finish() {
  ClearLine();
  // Draw and PlainLine print nothing from here on; a first stop signal is still announced by Poll.
  mode_ = Mode::kOff;
}

HRESULT ProgressDisplay::OnMessage(const OLECHAR* text) {
  if (text && mode_ != Mode::kOff) PlainLine("handset: " + Shown(text));
  return S_OK;
}

HRESULT ProgressDisplay::OnProgress(const OLECHAR* handsetPath, const OLECHAR*, LONG, LONG percent, LONG* cancel) {
  // Polled before anything is drawn and in every mode, so a stop also reaches the engine when
  // progress is off.
  Poll(cancel);
  if (!running_) {
    Stage("scanning", percent);
  } else {
    CopyProgress(Shown(handsetPath), percent);
  }
  return S_OK;
}

HRESULT ProgressDisplay::OnArchiveProgress(LONG percent, LONG* cancel) {
  Poll(cancel);
  running_ = true;
  Stage("archiving older copies", percent);
  return S_OK;
}

HRESULT ProgressDisplay::OnRemoveProgress(LONG percent, LONG* cancel) {
  Poll(cancel);
  // If copying came again after this stage, CopyProgress would restart its clock and stage name.
  copying_ = false;
  Stage("removing copies of vanished files", percent);
  return S_OK;
}

void ProgressDisplay::Poll(LONG* cancel) {
  const int signal = StopSignal();
  if (signal == 0) return;
  if (cancel) *cancel = 1;
  if (!stopNoticed_) {
    stopNoticed_ = true;
    // On a line of its own: the progress line goes, and with it the "^C" the terminal echoed
    // after it.
    if (mode_ == Mode::kBar && lineShown_)
      std::cerr << "\r" << std::string(std::min(lastWidth_ + 2, TerminalWidth()), ' ') << "\r";
    lineShown_ = false;
    lastWidth_ = 0;
    std::cerr << "dabackup: " << StopSignalName(signal) << ": stopping after the current step (" << StopSignalName(signal)
              << " again stops at once)\n"
              << std::flush;
  }
}

void ProgressDisplay::Stage(const std::string& name, LONG percent) {
  const bool changed = name != stage_;
  stage_ = name;
  if (mode_ == Mode::kLines) {
    if (changed) PlainLine(name);
    return;
  }
  // A new stage and the final 100 percent skip the redraw limit; otherwise a short stage might
  // never show.
  Draw(Percent(percent, 100) + " " + name, changed || percent >= 100);
}

void ProgressDisplay::CopyProgress(const std::string& file, LONG percent) {
  const auto now = Clock::now();
  if (!copying_) {
    copying_ = true;
    copyStart_ = now;
    stage_ = "copying";
  }
  if (!file.empty() && file != currentFile_) {
    completedBytes_ += currentSize_;  // the file before is done (copied or failed)
    currentFile_ = file;
    currentSize_ = SizeOf(file);
    currentBytes_ = 0;
    if (mode_ == Mode::kLines || fileLines_) PlainLine("copying " + file + " (" + Bytes(currentSize_) + ")");
  }
  // The engine's percent is of the whole run; the bytes it stands for, less the files before,
  // are this file's.
  const std::int64_t overall = totalBytes_ * std::clamp<LONG>(percent, 0, 100) / 100;
  currentBytes_ = std::max(currentBytes_, std::clamp<std::int64_t>(overall - completedBytes_, 0, currentSize_));
  if (mode_ == Mode::kBar) Draw(CopyLine(), percent >= 100);
}

std::string ProgressDisplay::CopyLine() const {
  const std::int64_t done = std::min(completedBytes_ + currentBytes_, totalBytes_);
  // The fields, most important first; a narrow terminal loses them whole from the right, the
  // stage and its percent always stay.
  std::vector<std::string> fields = {Percent(done, totalBytes_) + " copying",
                                     Amount(static_cast<double>(done)) + " of " + Amount(static_cast<double>(totalBytes_))};
  const auto elapsed = Clock::now() - copyStart_;
  const double seconds = std::chrono::duration<double>(elapsed).count();
  if (elapsed >= kSpeedWarmUp && done > 0) {
    const double rate = static_cast<double>(done) / seconds;
    fields.push_back(Amount(rate) + "/s");
    if (done < totalBytes_) fields.push_back(Duration(static_cast<std::int64_t>((totalBytes_ - done) / rate) + 1) + " left");
  }
  const std::size_t width = TerminalWidth();
  std::string line = fields.front();
  std::size_t kept = 1;
  for (; kept < fields.size() && Columns(line) + 2 + Columns(fields[kept]) <= width; ++kept) line += "  " + fields[kept];
  // The current file, cut at its start when it is long, only when every other field is there.
  if (kept == fields.size() && !currentFile_.empty()) {
    const std::string filePercent = " " + Percent(currentSize_ > 0 ? currentBytes_ : 1, currentSize_ > 0 ? currentSize_ : 1);
    const std::size_t used = Columns(line) + 2 + filePercent.size();
    if (used + 8 <= width) line += "  " + Tail(currentFile_, width - used) + filePercent;
  }
  return line;
}

void ProgressDisplay::Draw(const std::string& text, bool force) {
  if (mode_ != Mode::kBar) return;
  const auto now = Clock::now();
  // When no line is on screen, as after ClearLine, it draws at once whatever the interval.
  if (!force && lineShown_ && now - lastDraw_ < kRedrawInterval) return;
  lastDraw_ = now;
  std::string line = text;
  const std::size_t width = TerminalWidth();
  if (Columns(line) > width) line = line.substr(0, width);
  const std::size_t shown = Columns(line);
  std::cerr << "\r" << line;
  // Blanks what a longer previous line left behind: 50 columns after 60 need 10 spaces.
  if (shown < lastWidth_) std::cerr << std::string(lastWidth_ - shown, ' ');
  std::cerr << std::flush;
  lastWidth_ = shown;
  lineShown_ = true;
}

void ProgressDisplay::PlainLine(const std::string& text) {
  if (mode_ == Mode::kOff) return;
  ClearLine();
  std::cerr << text << '\n' << std::flush;
}

}  // namespace dab::app
