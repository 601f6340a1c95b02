#pragma once
// What the handset commands (scan, backup, demo) share: the drives to work on, the engine's
// session as JSON, and the texts that explain results and problem codes to people.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "interfaces/simple_backup_process.h"

namespace dab::app {

struct AppContext;

std::string Utf8(std::u16string_view text);

// A result or problem code in words ("not found", "the handset is not connected", ...).
std::string CodeText(LONG code);
// 512 bytes, 12 KiB, 30 MiB.
std::string Bytes(std::int64_t bytes);

// The drive letters to work on: `given` (such as "cd", upper-cased), or else every drive of the
// handset whose backup choice is on. *result is the engine's failure, if any.
std::u16string ChosenDrives(ISimpleBackupProcess& engine, const std::string& given, LONG* result);

// The engine's session from the engine library: drives, figures of the last run and the size of
// every list ("listSizes", "copyFiles"), but not the lists themselves, which are read entry by
// entry when they are printed (VisitSessionList).
bool DescribeSession(ISimpleBackupProcess& engine, nlohmann::json* session, std::string* error);

// Hands the entries of the session list `list` ("copy", "archive", ...) to `visit` one at a time,
// each as JSON text; with `problemsOnly` only those with a problem or refused by the scan.
bool VisitSessionList(ISimpleBackupProcess& engine, const char* list, bool problemsOnly,
                      const std::function<void(std::string_view entry)>& visit, std::string* error);

// Where streamed JSON text goes.
using TextSink = std::function<void(std::string_view)>;

// The engine's session, refused (with the message printed and the exit code returned) when no
// data path is set. 0 when the session is there.
int DescribeSessionWithDataPath(const AppContext& context, ISimpleBackupProcess& engine, nlohmann::json* session);

// Makes sure the data folder of `session` exists (creating it and its parents, as a person who
// names a new folder expects). False, with the reason in *error, when it cannot be made.
bool EnsureDataFolder(const nlohmann::json& session, std::string* error);

// Writes the object `dabackup scan --json` prints (result, handsetVersion, drives, bytesToCopy,
// lists) as one line of JSON text without its line end, the lists entry by entry as the engine
// hands them out, so that the whole never sits in memory.
bool WriteScanJson(const TextSink& out, ISimpleBackupProcess& engine, const nlohmann::json& session, LONG result,
                   std::string* error);
// The readable form: counts and bytes per list, then the problems.
bool ScanSummary(ISimpleBackupProcess& engine, const nlohmann::json& session, LONG result, std::string* text,
                 std::string* error);

}  // namespace dab::app
