#pragma once
// A handset's history against a data folder, for the harnesses: what reached Backup, and that
// the archive levels hold every older version that did, in order.

#include <map>
#include <set>
#include <string>
#include <vector>

#include "crash/check/data_folder_check.h"
#include "crash/harness/handset_model.h"

namespace dab::crashtest {

// The LevelTree key of a plain file ("internal/d1/s2/f3.dat").
std::string PlainKey(const std::string& path);

// Notes for every plain file whether Backup holds it, and adds a version that is new there to
// the versions that reached Backup. One line for each Backup copy that is no version its file
// ever had (it joins nothing).
std::vector<std::string> RecordReached(const Snapshot& snapshot, std::map<std::string, Handset::Plain>& plain);

// No version lost: for every plain file, Backup holds the handset's (a file in `refused`, whose
// fetch the last run could not make, whatever it holds) and level n the n-th older version that
// reached Backup, as far as the levels reach; for a file whose history has a gap, only the order.
// One line for each level that holds something else.
std::vector<std::string> CheckHistory(const Snapshot& snapshot, const std::map<std::string, Handset::Plain>& plain,
                                      int levels, const std::set<std::string>& refused);

}  // namespace dab::crashtest
