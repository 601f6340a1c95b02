#pragma once
// A handset folder built by a test in a temporary folder.

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "handset/host_time.h"
#include "test_support/temp_home.h"

namespace dab::test {

class HandsetBuilder {
 public:
  HandsetBuilder() : dir_("dab-handset") { std::filesystem::create_directories(root()); }

  std::filesystem::path root() const { return dir_.path() / "handset"; }

  // `relative` is a host path below the handset folder, such as "C/Documents/a.txt".
  std::filesystem::path File(const std::string& relative, std::string_view content) const {
    const std::filesystem::path path = root() / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(content.data(), static_cast<std::streamsize>(content.size()));
    return path;
  }
  std::filesystem::path File(const std::string& relative, std::string_view content, FILETIME time) const {
    const std::filesystem::path path = File(relative, content);
    std::filesystem::last_write_time(path, handset::FromFileTime(time));
    return path;
  }
  std::filesystem::path Folder(const std::string& relative) const {
    const std::filesystem::path path = root() / relative;
    std::filesystem::create_directories(path);
    return path;
  }
  void Manifest(std::string_view text) const { File("handset.ini", text); }
  // A scratch folder beside the handset (for PC-side files).
  std::filesystem::path Scratch() const {
    const std::filesystem::path path = dir_.path() / "pc";
    std::filesystem::create_directories(path);
    return path;
  }

 private:
  TempDir dir_;
};

}  // namespace dab::test
