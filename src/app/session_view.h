#pragma once
// What the handset commands (scan, backup, demo) share: the drives to work on, the engine's
// session as JSON, and the texts that explain results and problem codes to people.

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "interfaces/simple_backup_process.h"

namespace dab::app {

struct AppContext;

std::string Utf8(std::u16string_view text);

// A result or problem code in words ("not found", "the handset is not connected", ...).
std::string CodeText(LONG code);
// A scan's or run's result in words, with what the session knows of it (the process that holds
// the data folder).
std::string ResultText(const nlohmann::json& session, LONG result);
// 512 bytes, 12 KiB, 30 MiB.
std::string Bytes(std::int64_t bytes);

// The drive letters to work on: `given` (such as "cd", upper-cased), or else every drive of the
// handset whose backup choice is on. *result is the engine's failure, if any.
std::u16string ChosenDrives(ISimpleBackupProcess& engine, const std::string& given, LONG* result);

// The engine's session (drives, lists, figures of the last run) from the engine library.
bool DescribeSession(ISimpleBackupProcess& engine, nlohmann::json* session, std::string* error);

// The engine's session, refused (with the message printed and the exit code returned) when no
// data path is set. 0 when the session is there.
int DescribeSessionWithDataPath(const AppContext& context, ISimpleBackupProcess& engine, nlohmann::json* session);

// Makes sure the data folder of `session` exists (creating it and its parents, as a person who
// names a new folder expects). False, with the reason in *error, when it cannot be made.
bool EnsureDataFolder(const nlohmann::json& session, std::string* error);

// The object `dabackup scan --json` prints: result, handsetVersion, drives, bytesToCopy, lists,
// and dataFolderHolder (a process id) when the result is 33.
nlohmann::json ScanJson(const nlohmann::json& session, LONG result);
// The readable form: counts and bytes per list, then the problems.
std::string ScanSummary(const nlohmann::json& session, LONG result);

}  // namespace dab::app
