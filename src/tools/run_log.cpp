#include "tools/run_log.h"

#include <nlohmann/json.hpp>

#include <sstream>

#include "platform/files/pc_files.h"
#include "platform/time/filetime.h"

namespace dab::tools {
namespace {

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
  return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool Parse(const std::string& text, RunRecord* run) {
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
    run->problemCount = line.value("problemCount", run->problems.size());
    for (const auto& path : line.value("removed", nlohmann::json::array()))
      if (path.is_string()) run->removed.push_back(path.get<std::string>());
    run->listsPaths = line.contains("copied");
    run->signal = line.value("signal", 0);
    for (const auto& path : line.value("copied", nlohmann::json::array()))
      if (path.is_string()) run->copied.push_back(path.get<std::string>());
  } catch (const nlohmann::json::exception&) {
    return false;
  }
  return true;
}

}  // namespace

DWORD AppendRun(const std::u16string& logFile, const RunRecord& run) {
  std::vector<std::string> lines = Lines(ReadWhole(logFile));
  lines.push_back(Line(run));
  if (lines.size() > kRunLogLength) lines.erase(lines.begin(), lines.end() - static_cast<long>(kRunLogLength));
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  // Written beside the log and put in its place whole, so a crash leaves the old log or the new.
  const std::u16string temporary = logFile + u".new";
  files::File out;
  if (DWORD rc = files::File::CreateAlways(temporary, files::FILE_ATTRIBUTE_NORMAL, &out)) return rc;
  DWORD rc = out.Write(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  if (rc == ERROR_SUCCESS) rc = out.Flush();
  if (DWORD closed = out.Close(); rc == ERROR_SUCCESS) rc = closed;
  if (rc == ERROR_SUCCESS) rc = files::MoveFileReplace(temporary, logFile);
  if (rc != ERROR_SUCCESS) files::DeleteFile(temporary);
  // Its folder is synced for the new name to outlast a power cut, as the run's own changes do.
  if (rc == ERROR_SUCCESS) rc = files::FlushChangedFolders();
  return rc;
}

std::vector<RunRecord> ReadRuns(const std::u16string& logFile, std::size_t* unreadable) {
  std::vector<RunRecord> runs;
  std::size_t skipped = 0;
  for (const std::string& line : Lines(ReadWhole(logFile))) {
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
