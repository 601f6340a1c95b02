#pragma once
// A scratch folder for whole-process tests of dabackup: a home (its registry), a copy of the
// sample handset and a data folder, all below one temporary folder removed afterwards.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/run_dabackup.h"
#include "platform/registry/temp_home.h"

namespace dab::test {

namespace fs = std::filesystem;

class AppTest : public ::testing::Test {
 protected:
  AppTest() { fs::create_directories(home_); }
  ~AppTest() override {
    // Read-only folders a test made must not stop the clean-up.
    std::error_code ignored;
    for (auto it = fs::recursive_directory_iterator(scratch_.Path(), ignored); it != fs::recursive_directory_iterator();
         it.increment(ignored))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }

  // Runs dabackup. After every backup that ends cleanly the data folder must agree with its
  // catalogue: `dabackup verify` is run and must find nothing.
  ProcessResult Run(std::vector<std::string> args, std::vector<std::string> environment = {}) {
    const bool backup = !args.empty() && args.front() == "backup" &&
                        std::find_if(args.begin(), args.end(), [](const std::string& a) {
                          return a == "--help" || a == "-h";
                        }) == args.end();
    ProcessResult result = RunDabackup(home_, args, "/dev/null", environment);
    if (backup && result.exitCode == 0) {
      // The backup's own home and device.
      std::vector<std::string> verifyArgs = {"verify"};
      for (std::size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "--device" || args[i] == "--home") verifyArgs.insert(verifyArgs.end(), {args[i], args[i + 1]});
      const ProcessResult verify = RunDabackup(home_, verifyArgs, "/dev/null", environment);
      EXPECT_EQ(verify.exitCode, 0) << "after " << ::testing::PrintToString(args) << ":\n" << verify.out << verify.err;
    }
    return result;
  }
  // Runs a command that must succeed and returns its JSON.
  nlohmann::json Json(std::vector<std::string> args) {
    args.push_back("--json");
    const ProcessResult result = Run(args);
    EXPECT_EQ(result.exitCode, 0) << ::testing::PrintToString(args) << "\n" << result.err;
    return nlohmann::json::parse(result.out, nullptr, false);
  }

  void CopySample() { fs::copy(DABACKUP_SAMPLE_HANDSET, handset_, fs::copy_options::recursive); }
  void SetDataPath(const std::string& path) {
    const ProcessResult result = Run({"config", "set", "data-path", path});
    ASSERT_EQ(result.exitCode, 0) << result.err;
  }
  fs::path RegistryFile() const { return home_ / "registry.db"; }

  // Every path below the scratch folder except the home's and the handset's, to show that a
  // command created nothing.
  std::set<std::string> ScratchTree() const {
    std::set<std::string> paths;
    std::error_code ignored;
    for (auto it = fs::recursive_directory_iterator(scratch_.Path(), ignored); it != fs::recursive_directory_iterator();
         it.increment(ignored)) {
      if (it->path() == home_ || it->path() == handset_) {
        it.disable_recursion_pending();
        continue;
      }
      paths.insert(it->path().string());
    }
    return paths;
  }

  TempHome scratch_;
  fs::path home_ = scratch_.Path() / "home";
  fs::path handset_ = scratch_.Path() / "handset";
  fs::path data_ = scratch_.Path() / "data";
};

// A host file's modification time as the JSON gives it: 100-ns ticks since 1601.
// A handset keeps microseconds.
inline std::int64_t FileTimeTicks(const fs::path& file) {
  const auto since1970 = std::chrono::file_clock::to_sys(fs::last_write_time(file)).time_since_epoch();
  return std::chrono::duration_cast<std::chrono::microseconds>(since1970).count() * 10 + 116444736000000000;
}

}  // namespace dab::test
