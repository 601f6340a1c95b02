#include "crash/harness/fault_mix.h"

#include <vector>

namespace dab::crashtest {
namespace {

// The statuses a handset refuses a fetch with: unreadable, and changed while it was served.
constexpr int kRefusals[] = {-21, -14};

bool NeedsFetch(const Handset::Plain& file) {
  return file.present && (!file.inBackup || file.reached.empty() || file.reached.front() != file.written.back());
}

}  // namespace

FaultChoice ChooseFaults(const Options& options, Handset& handset, std::mt19937_64& random) {
  auto pick = [&](int below) { return static_cast<int>(std::uniform_int_distribution<int>(0, below - 1)(random)); };
  FaultChoice choice;
  if (pick(100) < options.refusePercent) {
    // Mostly files the backup will fetch (a refusal of any other is never asked for).
    std::vector<const std::string*> wanted, present;
    for (const auto& [path, file] : handset.plain()) {
      if (NeedsFetch(file)) wanted.push_back(&path);
      if (file.present) present.push_back(&path);
    }
    const std::vector<const std::string*>& from = wanted.empty() ? present : wanted;
    for (int n = 1 + pick(3); n > 0 && !from.empty(); --n) {
      const std::string& path = *from[pick(static_cast<int>(from.size()))];
      if (!choice.refused.insert(path).second) continue;
      choice.plan += "refuse=" + std::to_string(kRefusals[pick(2)]) + ":" + Handset::HandsetPath(path) + ";";
    }
  }
  if (pick(100) < options.delayPercent) {
    choice.delayMs = 1 + pick(options.delayMs);
    choice.plan += "delay-ms=" + std::to_string(choice.delayMs) + ";";
  }
  return choice;
}

}  // namespace dab::crashtest
