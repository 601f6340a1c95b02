/*
 * Appending a run rewrites the whole log into a temporary file beside it, the surviving old lines
 * first and the new run last, and then moves that file over the log. Old lines are copied as raw
 * text without being parsed, while the new one is serialized to JSON with its fetched paths
 * streamed into the middle of it. Reading goes the other way: the log is loaded, split into lines
 * and each line parsed into a record. Serializer and parser share the key names, so a key changed
 * in one has to change in the other.
 */
#include "tools/run_log.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <sstream>
#include <string_view>

#include "platform/files/pc_files.h"
#include "platform/time/filetime.h"

namespace dab::tools {
namespace {

// A file that cannot be opened gives an empty text, so ReadRuns then returns no runs and counts
// nothing as unreadable.
std::string ReadWhole(const std::u16string& file) {
  files::File in;
  std::string text;
  if (files::File::OpenExisting(file, &in) != ERROR_SUCCESS) return text;
  std::vector<std::uint8_t> buffer(1 << 16);
  for (std::size_t got = 0; in.Read(buffer, &got) == ERROR_SUCCESS && got > 0;)
    text.append(reinterpret_cast<const char*>(buffer.data()), got);
  return text;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(std::move(line));
  return lines;
}

nlohmann::json TimeJson(const FILETIME& time) { return static_cast<std::int64_t>(time::ToTicks(time)); }

// The library keeps object keys sorted, whatever the order here, and WriteLine searches this
// compact output for a key. Line breaks inside strings are escaped, so a run stays on one line.
std::string Line(const RunRecord& run) {
  nlohmann::json problems = nlohmann::json::array();
  for (const RunProblem& p : run.problems) problems.push_back({{"kind", p.kind}, {"code", p.code}, {"path", p.path}});
  const nlohmann::json line = {{"start", TimeJson(run.start)},
                               {"startUtc", time::FormatIso8601Utc(run.start)},
                               {"end", TimeJson(run.end)},
                               {"endUtc", time::FormatIso8601Utc(run.end)},
                               {"result", run.result},
                               {"drives", run.drives},
                               {"filesCopied", run.filesCopied},
                               {"bytesCopied", run.bytesCopied},
                               {"problemCount", run.problemCount},
                               {"problems", problems},
                               {"removed", run.removed},
                               {"copied", run.copied},
                               {"signal", run.signal}};
  // Bytes that are not valid UTF-8 are replaced; the default handler would throw on such a path.
  return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Only start, end and result are required; the other keys fall back to defaults, so lines written
// without them still parse. On false, `run` may be partly filled.
bool Parse(const std::string& text, RunRecord* run) {
  // Malformed text gives a discarded value instead of an exception, and that is no object, so the
  // next line rejects it.
  const nlohmann::json line = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!line.is_object()) return false;
  try {
    run->start = time::FromTicks(line.at("start").get<std::uint64_t>());
    run->end = time::FromTicks(line.at("end").get<std::uint64_t>());
    run->result = line.at("result").get<LONG>();
    run->drives = line.value("drives", std::string());
    run->filesCopied = line.value("filesCopied", std::int64_t{0});
    run->bytesCopied = line.value("bytesCopied", std::int64_t{0});
    for (const auto& p : line.value("problems", nlohmann::json::array()))
      run->problems.push_back({p.value("kind", WORD{0}), p.value("code", LONG{0}), p.value("path", std::string())});
    // Read after the problems, because their number is the default when the key is absent.
    run->problemCount = line.value("problemCount", run->problems.size());
    for (const auto& path : line.value("removed", nlohmann::json::array()))
      if (path.is_string()) run->removed.push_back(path.get<std::string>());
    // The key's presence decides, not its contents: a run that fetched nothing has an empty array
    // and still counts as listing its paths.
    run->listsPaths = line.contains("copied");
    run->signal = line.value("signal", 0);
    for (const auto& path : line.value("copied", nlohmann::json::array()))
      if (path.is_string()) run->copied.push_back(path.get<std::string>());
  } catch (const nlohmann::json::exception&) {
    return false;
  }
  return true;
}

// Each line of the file that is not empty, without its line end, read in blocks: only the line
// being read is held.
void VisitLines(const std::u16string& file, const std::function<void(std::string_view)>& visit) {
  files::File in;
  if (files::File::OpenExisting(file, &in) != ERROR_SUCCESS) return;
  std::vector<std::uint8_t> buffer(1 << 16);
  std::string line;
  for (std::size_t got = 0; in.Read(buffer, &got) == ERROR_SUCCESS && got > 0;) {
    const std::string_view block(reinterpret_cast<const char*>(buffer.data()), got);
    for (std::size_t start = 0; start < block.size();) {
      const std::size_t end = block.find('\n', start);
      if (end == std::string_view::npos) {
        // A line cut by the block's end waits here: "ab" at the end of one block and "c\n" at the
        // start of the next are visited as "abc".
        line.append(block.substr(start));
        break;
      }
      line.append(block.substr(start, end - start));
      // The view points into `line`, which is reused, so it holds only during the call.
      if (!line.empty()) visit(line);
      line.clear();
      start = end + 1;
    }
  }
  // The last line may lack a line end.
  if (!line.empty()) visit(line);
}

// Writes through a buffer of 64 KiB; the first failure is kept and ends the writing.
class BufferedOut {
 public:
  explicit BufferedOut(files::File& out) : out_(out) { buffer_.reserve(kSize); }
  void Put(std::string_view text) {
    if (rc_ != ERROR_SUCCESS) return;
    // Draining first keeps the order, also for a large text that bypasses the buffer. With 60,000
    // bytes waiting, 6,000 more would exceed 65,536, so the 60,000 go out first.
    if (buffer_.size() + text.size() > kSize) Drain();
    if (text.size() >= kSize) {
      Write(text);
    } else {
      buffer_.append(text);
    }
  }
  // Must be called last: no destructor writes what is still buffered, and write errors are
  // reported only here.
  DWORD Finish() {
    Drain();
    return rc_;
  }

 private:
  static constexpr std::size_t kSize = 1 << 16;
  void Drain() {
    Write(buffer_);
    buffer_.clear();
  }
  void Write(std::string_view text) {
    if (rc_ == ERROR_SUCCESS && !text.empty())
      rc_ = out_.Write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  }
  files::File& out_;
  std::string buffer_;
  DWORD rc_ = ERROR_SUCCESS;
};

// The run's line as Line(run) gives it, its "copied" taken from `copied` as the paths come.
void WriteLine(BufferedOut& out, const RunRecord& run, const PathSource& copied) {
  RunRecord without = run;
  without.copied.clear();
  const std::string line = Line(without);
  // The keys are in order, and "copied" is the only one whose value is an empty array.
  constexpr std::string_view kEmpty = "\"copied\":[]";
  // Quotes inside strings are escaped, so no path or drive text can match this.
  const std::size_t at = line.find(kEmpty);
  if (at == std::string::npos) {
    out.Put(line);
    out.Put("\n");
    return;
  }
  // The cut falls between the brackets: this part ends with "[", and the part put after the paths
  // begins with "]".
  out.Put(std::string_view(line).substr(0, at + kEmpty.size() - 1));
  bool first = true;
  copied([&](std::string_view path) {
    if (!first) out.Put(",");
    first = false;
    out.Put(nlohmann::json(std::string(path)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  });
  out.Put(std::string_view(line).substr(at + kEmpty.size() - 1));
  out.Put("\n");
}

}  // namespace

DWORD AppendRun(const std::u16string& logFile, const RunRecord& run) {
  return AppendRun(logFile, run, [&](const std::function<void(std::string_view)>& put) {
    for (const std::string& path : run.copied) put(path);
  });
}

DWORD AppendRun(const std::u16string& logFile, const RunRecord& run, const PathSource& copied) {
  // The log's lines that are not empty: the oldest go, so that kRunLogLength stay with the new one.
  std::size_t lines = 0;
  VisitLines(logFile, [&](std::string_view) { ++lines; });
  // With 500 lines in the log, 501 exceeds the limit and one is dropped; with 499, none is.
  const std::size_t dropped = lines + 1 > kRunLogLength ? lines + 1 - kRunLogLength : 0;
  // Written beside the log and put in its place whole, so a crash leaves the old log or the new.
  const std::u16string temporary = logFile + u".new";
  files::File out;
  if (DWORD rc = files::File::CreateAlways(temporary, files::FILE_ATTRIBUTE_NORMAL, &out)) return rc;
  BufferedOut writer(out);
  std::size_t line = 0;
  // Lines that would not parse are kept too, and count towards the limit.
  VisitLines(logFile, [&](std::string_view text) {
    if (line++ < dropped) return;
    writer.Put(text);
    writer.Put("\n");
  });
  WriteLine(writer, run, copied);
  DWORD rc = writer.Finish();
  if (rc == ERROR_SUCCESS) rc = out.Flush();
  // Close runs even after a failure, but its error counts only when nothing failed earlier. The
  // file is closed before it is moved or deleted.
  if (DWORD closed = out.Close(); rc == ERROR_SUCCESS) rc = closed;
  if (rc == ERROR_SUCCESS) rc = files::MoveFileReplace(temporary, logFile);
  // The old log stays as it was.
  if (rc != ERROR_SUCCESS) files::DeleteFile(temporary);
  // Its folder is synced for the new name to outlast a power cut, as the run's own changes do.
  if (rc == ERROR_SUCCESS) rc = files::FlushChangedFolders();
  return rc;
}

std::vector<RunRecord> ReadRuns(const std::u16string& logFile, std::size_t* unreadable) {
  std::vector<RunRecord> runs;
  std::size_t skipped = 0;
  for (const std::string& line : Lines(ReadWhole(logFile))) {
    // A fresh record for each line, so nothing from a half-parsed one carries over.
    RunRecord run;
    if (Parse(line, &run)) {
      runs.push_back(std::move(run));
    } else {
      ++skipped;
    }
  }
  if (unreadable) *unreadable = skipped;
  return runs;
}

}  // namespace dab::tools
