#pragma once
// A description of the engine's session for people and scripts: the drives scanned, every
// session list with its entries, and the figures of the last run. The application reads it
// through the engine library's DabackupDescribeSession export, since the interface itself gives
// only the problems.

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

}  // namespace dab::engine
