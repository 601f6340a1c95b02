#pragma once
// The fault plan of one backup, chosen at random: the handset refuses the fetch of a few files
// that the backup has to fetch, answers slowly, both or neither.

#include <random>
#include <set>
#include <string>

#include "crash/harness/handset_model.h"
#include "crash/harness/options.h"

namespace dab::crashtest {

struct FaultChoice {
  std::string plan;               // DABACKUP_HANDSET_FAULTS, empty for none
  std::set<std::string> refused;  // plain paths ("d1/s2/f3.dat") whose fetch is refused
  int delayMs = 0;
};

FaultChoice ChooseFaults(const Options& options, Handset& handset, std::mt19937_64& random);

}  // namespace dab::crashtest
