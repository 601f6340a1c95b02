#include "app/backup_session.h"

#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

#include "app/exit_codes.h"
#include "app/backup_set_view.h"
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

namespace dab::app {
namespace {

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
    if (retry && problem.kind == 4 && path[0] != u'\0' && retried != path) {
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
// a failed backup.
void LogRun(const nlohmann::json& session, tools::RunRecord run, const nlohmann::json& problems) {
  for (const auto& p : problems) {
    if (run.problems.size() == tools::kProblemsKeptPerRun) break;
    run.problems.push_back({p.value("kind", WORD{0}), p.value("code", LONG{0}), p.value("path", std::string())});
  }
  const tools::BackupSet set{text::FromUtf8(session.value("deviceName", std::string())),
                             text::FromUtf8(session.value("dataPath", std::string())), 0};
  files::CreateDirectory(set.CatalogueFolder());  // a run that stopped early may not have made it
  if (DWORD rc = tools::AppendRun(set.RunLogFile(), run))
    std::cerr << "dabackup: warning: the run log " << ShownPath(set.RunLogFile()) << " cannot be written: "
              << CodeText(static_cast<LONG>(rc)) << "\n";
}

}  // namespace

int RunBackupSession(const AppContext& context, ISimpleBackupProcess& engine, const BackupRequest& request,
                     BackupReport* report) {
  nlohmann::json session;
  if (int rc = DescribeSessionWithDataPath(context, engine, &session)) return rc;
  std::string error;
  if (!EnsureDataFolder(session, &error)) return context.Fail(kExitFailed, error);
  if (int rc = CheckWindowsCatalogue(context, session)) return rc;
  LONG result = 0;
  const std::u16string drives = ChosenDrives(engine, request.drives, &result);
  if (result != 0) return context.Fail(kExitFailed, "cannot list the handset's drives: " + CodeText(result));
  if (drives.empty()) return context.Fail(kExitFailed, "no drive is chosen for backup; see 'dabackup drives'");

  LONG ignored = 0;
  const FILETIME start = time::GetSystemTimeAsFileTime();
  engine.BeginSession(&ignored, u"dabackup backup");
  LONG scanResult = 0;
  engine.ScanDevice(&scanResult, drives.c_str());
  if (!DescribeSession(engine, &session, &error)) return context.Fail(kExitFailed, error);
  const nlohmann::json scan = ScanJson(session, scanResult);
  result = scanResult == 1 ? static_cast<LONG>(ERROR_OPERATION_ABORTED) : scanResult;
  if (result == 0) engine.RunBackup(&result);
  const std::vector<Problem> problems = CollectProblems(engine, request.retry && result == 0);
  if (!DescribeSession(engine, &session, &error)) return context.Fail(kExitFailed, error);
  // Copies the archive stage could not make are on the archive list only.
  std::vector<Problem> archiveProblems;
  for (const auto& entry : session.at("lists").at("archive")) {
    const auto& problem = entry.at("problem");
    if (problem.value("kind", 0) != 0)
      archiveProblems.push_back({problem.value("kind", WORD{0}), problem.value("code", LONG{0}),
                                 problem.value("path", std::string())});
  }
  const std::int64_t filesCopied = session.value("filesCopied", std::int64_t{0});
  const std::int64_t bytesCopied = session.value("bytesCopied", std::int64_t{0});
  const std::int64_t bytesPerSecond = session.value("bytesPerSecond", std::int64_t{0});
  engine.EndSession(&ignored);

  nlohmann::json problemList = nlohmann::json::array();
  std::string problemText;
  for (const std::vector<Problem>* list : {&problems, static_cast<const std::vector<Problem>*>(&archiveProblems)}) {
    for (const Problem& p : *list) {
      problemList.push_back({{"kind", p.kind}, {"code", p.code}, {"path", p.path}});
      const char* what = p.kind == 4 ? "not backed up" : "not archived";
      problemText += "\n  " + p.path + ": " + what + ", " + CodeText(p.code);
    }
  }
  std::string text;
  if (scanResult != 0) {
    text = scanResult == 1 ? "the scan was cancelled" : "the scan stopped: " + CodeText(scanResult);
  } else {
    text = "backed up " + std::to_string(filesCopied) + (filesCopied == 1 ? " file, " : " files, ") + Bytes(bytesCopied);
    if (bytesPerSecond > 0) text += " (" + Bytes(bytesPerSecond) + " per second)";
    if (result != 0) text += "\n" + RunResultText(result);
  }
  if (!problemText.empty()) text += "\nproblems:" + problemText;
  LogRun(session, {start, time::GetSystemTimeAsFileTime(), result, Utf8(drives), filesCopied, bytesCopied,
                   problemList.size(), {}},
         problemList);
  report->result = result;
  report->json = {{"result", result},
                  {"filesCopied", filesCopied},
                  {"bytesCopied", bytesCopied},
                  {"bytesPerSecond", bytesPerSecond},
                  {"problems", problemList},
                  {"scan", scan}};
  report->text = std::move(text);
  engine.ClearSession();
  return result == 0 ? kExitSuccess : kExitFailed;
}

}  // namespace dab::app
