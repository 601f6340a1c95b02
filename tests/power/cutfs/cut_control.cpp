/*
 * Counts the mutating operations and, when the armed count is reached or a command asks, makes the
 * crash states and writes the marker. After that the cut flag stays set, so later counts and cuts
 * do nothing.
 */
#include "power/cutfs/cut_control.h"

#include <cstring>
#include <fstream>
#include <sstream>

#include "power/cutfs/crash_state.h"

namespace dab::powertest {

void CutControl::Count(const char* name, const char* path, const char* to, int result) {
  if (cut_) return;
  if (path != nullptr && std::string_view(path).ends_with("-shm")) return;
  ++operations_;
  if (trace_.is_open()) {
    trace_ << operations_ << " " << name << " " << (path != nullptr ? path : "(removed)");
    if (to != nullptr) trace_ << " -> " << to;
    if (result < 0) trace_ << " = " << std::strerror(-result);
    trace_ << "\n";
  }
  // Arming 3 after 10 operations sets 13, so the cut follows the thirteenth; failed operations
  // count too.
  if (armedAt_ >= 0 && operations_ >= armedAt_) CutNow();
}

bool CutControl::Trace(const fs::path& file) {
  trace_.open(file, std::ios::trunc);
  return trace_.is_open();
}

void CutControl::CutNow() {
  if (cut_) return;
  cut_ = true;
  std::string outcome = "ops " + std::to_string(operations_);
  try {
    for (int state = 0; state <= 3; ++state) {
      const fs::path folder = out_ / ("state" + std::to_string(state));
      // Materialise needs a folder that does not exist yet.
      fs::remove_all(folder);
      Materialise(model_, static_cast<CrashState>(state), folder);
    }
  } catch (const std::exception& e) {
    outcome = std::string("error ") + e.what();
  }
  if (trace_.is_open()) trace_ << "cut after " << operations_ << ": " << outcome << std::endl;
  const fs::path marker = out_ / "cut";
  { std::ofstream(marker.string() + ".part") << outcome << "\n"; }
  // Renamed once complete, so a harness waiting for the marker cannot read half of it.
  fs::rename(marker.string() + ".part", marker);
}

std::string CutControl::Status() const {
  std::ostringstream out;
  out << "ops " << operations_ << "\ncut " << (cut_ ? 1 : 0) << "\narmed " << armedAt_ << "\n";
  return out.str();
}

bool CutControl::Command(const std::string& text) {
  std::istringstream in(text);
  std::string word;
  in >> word;
  if (word == "cut") {
    CutNow();
  } else if (word == "disarm") {
    armedAt_ = -1;
  } else if (word == "arm") {
    long after = -1;
    if (!(in >> after) || after < 0) return false;
    Arm(after);
    // Count looks at the armed number only after an operation, so "arm 0" has to cut here.
    if (after == 0) CutNow();
  } else {
    return false;
  }
  return true;
}

}  // namespace dab::powertest
