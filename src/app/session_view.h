#pragma once
// What the handset commands (scan, backup, demo) share: the drives to work on, the engine's
// session as JSON, and the texts that explain results and problem codes to people.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "interfaces/simple_backup_process.h"

namespace dab::app {

struct AppContext;

std::string Utf8(std::u16string_view text);

// A result or problem code in words ("not found", "the handset is not connected", ...).
std::string CodeText(LONG code);
// The exit status of an engine result that is not 0: another run holds the data folder (33),
// the handset is not reachable (2250), else a failed run.
int ExitCodeOfResult(LONG result);
// " (process 4242)" for the run that held the data folder when the session was refused (33);
// empty when it is not known.
std::string DataFolderHolderText(const nlohmann::json& session);
// 512 bytes, 12 KiB, 30 MiB.
std::string Bytes(std::int64_t bytes);
// A speed as the progress line shows it: 512 B/s, 12.3 KiB/s, 15.6 MiB/s.
std::string Rate(std::int64_t bytesPerSecond);

// The drive letters to work on: `given` (such as "cd", upper-cased), each of which the handset
// must have, or else every drive of the handset whose backup choice is on. A letter the handset
// lacks (kExitUsage, with the handset's drives), no drive chosen (kExitSettings) and a drive list
// the engine cannot give are reported through context.Fail and their exit status returned.
int ChooseDrives(const AppContext& context, ISimpleBackupProcess& engine, const std::string& given,
                 std::u16string* letters);

// The engine's session from the engine library: drives, figures of the last run and the size of
// every list ("listSizes", "copyFiles"), but not the lists themselves, which are read entry by
// entry when they are needed (VisitSessionList).
bool DescribeSession(ISimpleBackupProcess& engine, nlohmann::json* session, std::string* error);

// Hands the entries of the session list `list` ("copy", "archive", ...) to `visit` one at a time,
// each as the engine's JSON text; with `problemsOnly` only those with a problem or refused by the
// scan.
bool VisitSessionList(ISimpleBackupProcess& engine, const char* list, bool problemsOnly,
                      const std::function<void(std::string_view entry)>& visit, std::string* error);

// Where streamed JSON text goes.
using TextSink = std::function<void(std::string_view)>;

// The engine's session, refused with kExitSettings (the message printed) when its settings
// cannot work: no data path, a device name that cannot be a file name, a data folder that lies
// inside the handset folder or holds it. 0 when the session is there.
int DescribeSessionWithDataPath(const AppContext& context, ISimpleBackupProcess& engine, nlohmann::json* session);

// Makes sure the data folder of `session` exists (creating it and its parents, as a person who
// names a new folder expects). False, with the reason in *error, when it cannot be made.
bool EnsureDataFolder(const nlohmann::json& session, std::string* error);
// The data folder of `session` as a host path (empty when the data path names none).
std::filesystem::path DataFolder(const nlohmann::json& session);

// Writes the object `dabackup scan --json` prints: result (and its text), handsetVersion, drives,
// bytesToCopy, lists, and dataFolderHolder (a process id) when the result is 33, as one line of
// JSON without its line end. Each entry's time is there as its FILETIME (`modified`) and as ISO
// 8601 UTC (`modifiedUtc`); each problem has its `text` beside its code. The lists are written
// entry by entry as the engine hands them out, so that they never sit in memory whole.
bool WriteScanJson(const TextSink& out, ISimpleBackupProcess& engine, const nlohmann::json& session, LONG result,
                   std::string* error);
// The readable form: counts and bytes per list.
std::string ScanSummary(const nlohmann::json& session, LONG result, std::size_t problems);
// The files the scan could not take, one line each ("C:\x: not taken, not found (2)").
bool ScanProblems(ISimpleBackupProcess& engine, std::vector<std::string>* problems, std::string* error);
// A problem as the JSON output carries it: kind, code, path and the code in words.
nlohmann::json ProblemJson(WORD kind, LONG code, const std::string& path);

}  // namespace dab::app
