#pragma once
// A temporary dabackup home folder for one test: the process's registry and drive map use it
// while the object lives, and it is removed afterwards.

#if !defined(_WIN32)
#include <unistd.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "platform/registry/home.h"
#include "platform/registry/registry.h"

namespace dab::test {

// A fresh, empty folder below the system's temporary folder, removed when the object goes away.
class TempDir {
 public:
  explicit TempDir(const std::string& tag = "dabackup-test") {
#if defined(_WIN32)
    // No mkdtemp: a new name is tried until one is made that was not there.
    for (unsigned attempt = 0;; ++attempt) {
      const auto candidate = std::filesystem::temp_directory_path() /
                             (tag + "-" + std::to_string(std::random_device{}()) + "-" + std::to_string(attempt));
      if (std::filesystem::create_directory(candidate)) {
        path_ = candidate;
        break;
      }
    }
#else
    std::string pattern = (std::filesystem::temp_directory_path() / (tag + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) std::abort();
    path_ = pattern;
#endif
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ignored;
    // Read-only files and folders left by a test must not stop the clean-up.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

class TempHome {
 public:
  TempHome() : dir_("dabackup-home") {
    home_ = dir_.path() / "home";
    std::filesystem::create_directories(home_);
    dab::SetHomeFolder(home_);
    dab::reg::UseRegistryFile(home_ / "registry.db");
  }
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;
  ~TempHome() { dab::reg::CloseRegistry(); }
  const std::filesystem::path& path() const { return home_; }
  // A scratch folder beside the home, for handset folders and data paths.
  const std::filesystem::path& root() const { return dir_.path(); }

 private:
  TempDir dir_;
  std::filesystem::path home_;
};

}  // namespace dab::test
