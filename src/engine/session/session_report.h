#pragma once
// A description of the engine's session for people and scripts: the drives scanned, every
// session list with its entries, and the figures of the last run. The application reads it
// through the engine library's exports (DabackupDescribeSession and the two beside it), since the
// interface itself gives only the problems.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "engine/core/engine_state.h"

namespace dab::engine {

// {"deviceName", "dataPath", "handsetVersion", "drives": [{"letter", "name"}], "bytesToCopy",
//  "lists": {"copy", "archive", "removal", "handsetEmptyFolders", "pcEmptyFolders",
//            "foldersToCreate", "foldersToRemove"}, "filesCopied", "bytesCopied", "bytesPerSecond",
//  "dataFolderHolder" (the process id of the session that held the data folder when this one was
//  refused, else 0)}
// Each list entry: {"path", "attributes", "size", "type", "modified" (FILETIME ticks),
// "refusedByScan", "problem": {"kind", "code", "path"}}.
nlohmann::json DescribeSession(const EngineState& state);

// The same without "lists": in their place "listSizes" (the number of entries of each list, by
// the same names) and "copyFiles" (the copy list's entries that the scan did not refuse). It
// costs the same whatever the lists hold.
nlohmann::json DescribeSessionSummary(const EngineState& state);

// The session list of that name in the description, or null.
const FileList* SessionList(const EngineState& state, std::string_view name);
// One list entry as the description writes it (compact JSON text).
std::string EntryJsonText(const FileEntry& entry);

}  // namespace dab::engine
