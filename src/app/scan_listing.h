#pragma once
// `dabackup scan --list`: every file the scan found work for, one line each, as a dry run of
// rsync or borg lists it: what a backup would do with it, its size, its handset path.
//
//   copy         52 bytes  C:\Documents\Contract.txt
//   archive      44 bytes  C:\Documents\Contract.txt
//   remove        0 bytes  C:\Documents\Zero.txt
//   create         folder  C:\NewEmpty\  (an empty folder)
//   delete         folder  C:\Documents\Empty\  (an empty folder)
//
// A file to copy has the handset's size; one to archive or remove the size of its copy here.

#include <string>

#include <nlohmann/json.hpp>

#include "app/session_view.h"

namespace dab::app {

// Writes the lines to `out`, each with its line end. False (with *error) when the engine cannot
// hand out its lists.
bool WriteScanListing(const TextSink& out, ISimpleBackupProcess& engine, const nlohmann::json& session,
                      std::string* error);

}  // namespace dab::app
