#include "app/backup_session.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <filesystem>
#include <functional>
#include <iostream>
#include <vector>

#include "app/exit_codes.h"
#include "app/run_log_view.h"
#include "app/session_view.h"
#include "catalogue/catalogue_listing.h"
#include "catalogue/jet_migration.h"
#include "catalogue/xfile_details_e.h"
#include "platform/base/text.h"
#include "platform/files/pc_files.h"
#include "platform/time/filetime.h"
#include "tools/backup_set.h"
#include "tools/run_log.h"
#include "app/stop_signals.h"

namespace dab::app {
namespace {

// Why a run with result `result` stopped, for standard error; empty when it did not.
std::string StopText(LONG result, const nlohmann::json& session) {
  switch (result) {
    case 0: return "";
    case kResultLockViolation:
      return "another dabackup run" + DataFolderHolderText(session) + " holds the data folder " + DataFolder(session).string() +
             " (33); try again when it has finished";
    case 4313:
      return "the catalogue could not be opened or updated (4313); what it missed is kept and the next "
             "backup records it";
    case 995:
      if (int signal = StopSignal())
        return std::string("stopped by ") + StopSignalName(signal) +
               ": nothing was left half-written, and the next backup goes on";
      return "the backup was stopped (995): cancelled, or a catalogue update failed and is kept for the "
             "next backup; nothing was left half-written";
    case 2250: return "the handset is not connected (2250): the link went down; connect it and back up again";
    case 112:
      return "the disk holding the data folder " + DataFolder(session).string() +
             " is full (112): free some space there and back up again; nothing was left half-written, and "
             "what the catalogue could not record is kept for the next backup";
    case 123: return "a file on this computer blocks a folder the backup must make (123)";
    default: return "the backup stopped: " + CodeText(result) + " (" + std::to_string(result) + ")";
  }
}

struct Problem {
  WORD kind = 0;
  LONG code = 0;
  std::string path;
};

// Walks the failed files; with `retry` each failed transfer is tried once more first (a retry
// that fails again reports the file once more, and then it is reported).
std::vector<Problem> CollectProblems(ISimpleBackupProcess& engine, bool retry) {
  std::vector<Problem> problems;
  std::u16string retried;
  engine.ResetProblems();
  for (;;) {
    Problem problem;
    OLECHAR path[261] = {};
    engine.NextProblem(&problem.kind, &problem.code, path);
    if (problem.kind == 0) break;
    LONG ignored = 0;
    if (retry && problem.kind == 4 && path[0] != u'\0' && retried != path && StopSignal() == 0) {
      retried = path;
      engine.ClearProblem(&ignored, 1);
      continue;
    }
    problem.path = Utf8(path);
    problems.push_back(problem);
    engine.ClearProblem(&ignored, 0);
  }
  return problems;
}

// A catalogue written on Windows is converted by the run; one that is a Jet file but no catalogue
// stops the backup here, with what is wrong with it (the run would only say 4313).
int CheckWindowsCatalogue(const AppContext& context, const nlohmann::json& session) {
  const tools::BackupSet set{text::FromUtf8(session.value("deviceName", std::string())),
                             text::FromUtf8(session.value("dataPath", std::string())), 0};
  if (!catalogue::IsJetDatabase(set.CatalogueFile())) return kExitSuccess;
  try {
    catalogue::ListCatalogueRecords(set.CatalogueFile());
  } catch (const catalogue::XFileDetailsE& error) {
    return context.Fail(kExitFailed, error.Describe() + "; nothing was backed up");
  }
  return kExitSuccess;
}

// Adds the run to the run log beside the catalogue; a log that cannot be written is a warning, not
// a failed backup. A run refused because another holds the data folder did not run: that run logs.
void LogRun(const nlohmann::json& session, tools::RunRecord run, const nlohmann::json& problems,
            const tools::PathSource& copied) {
  if (run.result == kResultLockViolation) return;
  for (const auto& p : problems) {
    if (run.problems.size() == tools::kProblemsKeptPerRun) break;
    run.problems.push_back({p.value("kind", WORD{0}), p.value("code", LONG{0}), p.value("path", std::string())});
  }
  const tools::BackupSet set{text::FromUtf8(session.value("deviceName", std::string())),
                             text::FromUtf8(session.value("dataPath", std::string())), 0};
  files::CreateDirectory(set.CatalogueFolder());  // a run that stopped early may not have made it
  if (DWORD rc = tools::AppendRun(set.RunLogFile(), run, copied)) {
    std::filesystem::path host;
    const std::string shown = files::MapToHost(set.RunLogFile(), &host) == ERROR_SUCCESS ? host.string()
                                                                                      : text::ToUtf8Lossy(set.RunLogFile());
    std::cerr << "dabackup: warning: the run log " << shown << " cannot be written: " << CodeText(static_cast<LONG>(rc))
              << "\n";
  }
}

// The files the run fetched: the copy list is fetched in its order, so they are the first
// `count` entries without a problem (the rest of a stopped run's list was not reached). Each goes
// to `visit` with its entry; none is kept (a first backup fetches every file of the handset).
void VisitFilesCopied(ISimpleBackupProcess& engine, std::int64_t count,
                      const std::function<void(const nlohmann::json& entry)>& visit) {
  std::int64_t seen = 0;
  std::string ignored;
  VisitSessionList(engine, "copy", false, [&](std::string_view text) {
    if (seen >= count) return;
    const nlohmann::json entry = nlohmann::json::parse(text, nullptr, false);
    if (entry.is_discarded() || entry.value("problem", nlohmann::json::object()).value("kind", 0) != 0) return;
    ++seen;
    visit(entry);
  }, &ignored);
}

// The bytes of the files the run fetched.
std::int64_t BytesOfFilesCopied(ISimpleBackupProcess& engine, std::int64_t count) {
  std::int64_t bytes = 0;
  VisitFilesCopied(engine, count, [&](const nlohmann::json& entry) { bytes += entry.value("size", std::int64_t{0}); });
  return bytes;
}

// The handset paths of the session lists `lists` that the run dealt with (no problem).
std::vector<std::string> PathsDone(ISimpleBackupProcess& engine, std::initializer_list<const char*> lists) {
  std::vector<std::string> paths;
  std::string ignored;
  for (const char* list : lists) {
    VisitSessionList(engine, list, false, [&](std::string_view text) {
      const nlohmann::json entry = nlohmann::json::parse(text, nullptr, false);
      if (!entry.is_discarded() && entry.value("problem", nlohmann::json::object()).value("kind", 0) == 0)
        paths.push_back(entry.value("path", std::string()));
    }, &ignored);
  }
  return paths;
}

}  // namespace

void BackupReport::WriteJson(const std::function<void(std::string_view)>& out) {
  out(json);
  if (!scanJson.CopyTo(out)) {
    // The temporary file could not be read back: the description stays valid, without lists.
    out("null");
  }
  out("}");
}

std::string BackupReport::Json() {
  std::string text;
  WriteJson([&](std::string_view piece) { text += piece; });
  return text;
}

int RunBackupSession(const AppContext& context, ISimpleBackupProcess& engine, const BackupRequest& request,
                     BackupReport* report) {
  nlohmann::json session;
  if (int rc = DescribeSessionWithDataPath(context, engine, &session)) return rc;
  std::u16string drives;
  if (int rc = ChooseDrives(context, engine, request.drives, &drives)) return rc;
  std::string error;
  if (!EnsureDataFolder(session, &error)) return context.Fail(kExitSettings, error);
  if (int rc = CheckWindowsCatalogue(context, session)) return rc;

  LONG ignored = 0;
  const FILETIME start = time::GetSystemTimeAsFileTime();
  engine.BeginSession(&ignored, u"dabackup backup");
  LONG scanResult = 0;
  engine.ScanDevice(&scanResult, drives.c_str());
  if (!DescribeSession(engine, &session, &error)) return context.Fail(kExitFailed, error);
  // The lists as the scan left them (the run changes some), written out only when asked for.
  TextSpool scanJson;
  if (request.json &&
      !WriteScanJson([&](std::string_view text) { scanJson.Write(text); }, engine, session, scanResult, &error)) {
    return context.Fail(kExitFailed, error);
  }
  if (request.scanned) request.scanned(session);
  LONG result = scanResult == 1 ? static_cast<LONG>(ERROR_OPERATION_ABORTED) : scanResult;
  if (result == 0) engine.RunBackup(&result);
  const std::vector<Problem> problems = CollectProblems(engine, request.retry && result == 0);
  if (!DescribeSession(engine, &session, &error)) return context.Fail(kExitFailed, error);
  // Copies the archive stage could not make are on the archive list only.
  std::vector<Problem> archiveProblems;
  const bool listed = VisitSessionList(engine, "archive", true, [&](std::string_view text) {
    const nlohmann::json entry = nlohmann::json::parse(text);
    const auto& problem = entry.at("problem");
    if (problem.value("kind", 0) == 0) return;
    Problem p{problem.value("kind", WORD{0}), problem.value("code", LONG{0}), problem.value("path", std::string())};
    // A changed file whose old copy could not be archived is on both lists: it is reported once.
    const bool reported = std::any_of(problems.begin(), problems.end(), [&](const Problem& q) {
      return q.kind == p.kind && q.code == p.code && q.path == p.path;
    });
    if (!reported) archiveProblems.push_back(std::move(p));
  }, &error);
  if (!listed) return context.Fail(kExitFailed, error);
  const std::int64_t filesCopied = session.value("filesCopied", std::int64_t{0});
  // A run that stopped counts only the files it completed, not the part of one it discarded.
  const std::int64_t bytesCopied =
      result == 0 ? session.value("bytesCopied", std::int64_t{0}) : BytesOfFilesCopied(engine, filesCopied);
  const std::int64_t bytesPerSecond = session.value("bytesPerSecond", std::int64_t{0});
  engine.EndSession(&ignored);

  nlohmann::json problemList = nlohmann::json::array();
  std::vector<std::string> problemLines;
  for (const std::vector<Problem>* list : {&problems, static_cast<const std::vector<Problem>*>(&archiveProblems)}) {
    for (const Problem& p : *list) {
      problemList.push_back(ProblemJson(p.kind, p.code, p.path));
      const char* what = p.kind == 4 ? "not backed up" : "not archived";
      problemLines.push_back(p.path + ": " + what + ", " + CodeText(p.code) + " (" + std::to_string(p.code) + ")");
    }
  }
  std::string text;
  if (scanResult != 0) {
    text = scanResult == 1 ? "the scan was cancelled" : "the scan stopped";
  } else {
    text = "backed up " + std::to_string(filesCopied) + (filesCopied == 1 ? " file, " : " files, ") + Bytes(bytesCopied);
    if (bytesPerSecond > 0) text += " (" + Rate(bytesPerSecond) + ")";
    if (!problemLines.empty())
      text += "; " + std::to_string(problemLines.size()) + (problemLines.size() == 1 ? " file" : " files") +
              " not backed up (listed on standard error)";
  }
  std::string stop = StopText(result, session);
  if (scanResult != 0 && scanResult != 1 && ExitCodeOfResult(scanResult) == kExitFailed)
    stop = "the scan stopped: " + CodeText(scanResult) + " (" + std::to_string(scanResult) + ")";
  if (!stop.empty()) problemLines.push_back(stop);
  tools::RunRecord run{start, time::GetSystemTimeAsFileTime(), result, Utf8(drives), filesCopied, bytesCopied,
                       problemList.size(), {}, {}};
  // What restore --as-of and diff need to know when each copy came and went.
  run.removed = PathsDone(engine, {"removal", "foldersToRemove"});
  run.listsPaths = true;
  run.signal = StopSignal();
  LogRun(session, std::move(run), problemList, [&](const std::function<void(std::string_view)>& put) {
    VisitFilesCopied(engine, filesCopied,
                     [&](const nlohmann::json& entry) { put(entry.value("path", std::string())); });
  });
  report->started = true;
  report->result = result;
  if (request.json) {
    // "scan" comes last in the printed object's key order, after the figures.
    std::string json = nlohmann::json{{"result", result},
                                      {"resultText", result == 0 ? std::string() : CodeText(result)},
                                      {"filesCopied", filesCopied},
                                      {"bytesCopied", bytesCopied},
                                      {"bytesPerSecond", bytesPerSecond},
                                      {"problems", problemList}}
                           .dump();
    json.back() = ',';
    json += "\"scan\":";
    report->json = std::move(json);
    report->scanJson = std::move(scanJson);
  }
  report->text = std::move(text);
  report->problems = std::move(problemLines);
  engine.ClearSession();
  if (result != 0) return ExitCodeOfResult(result);
  return problemList.empty() ? kExitSuccess : kExitPartial;
}

}  // namespace dab::app
