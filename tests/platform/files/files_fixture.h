#pragma once
// A temporary home (registry and drive map) and a scratch folder whose host paths serve as PC
// paths ("/tmp/dabackup-home-x/scratch/a" is a valid PC path).

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/base/text.h"
#include "platform/files/pc_files.h"
#include "test_support/temp_home.h"

namespace dab::files::test {

class FilesTest : public testing::Test {
 protected:
  FilesTest() : scratch_(home_.root() / "scratch") { std::filesystem::create_directories(scratch_); }

  const std::filesystem::path& Scratch() const { return scratch_; }
  const std::filesystem::path& Home() const { return home_.path(); }

  // The PC path of a host path, in Windows form: backslashes throughout.
  static std::u16string Pc(const std::filesystem::path& host) {
    std::u16string text = dab::text::FromUtf8(host.string());
    for (char16_t& c : text)
      if (c == u'/') c = u'\\';
    return text;
  }
  std::u16string InScratch(std::u16string_view relative) const { return Pc(scratch_) + u"\\" + std::u16string(relative); }

  static void WriteHost(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
  }
  static std::string ReadHost(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  static std::string DosAttrib(const std::filesystem::path& file) {
    char buffer[64];
    const ssize_t n = getxattr(file.c_str(), "user.DOSATTRIB", buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
  }
  // Whether the scratch folder's file system keeps user extended attributes.
  bool KeepsXattrs() const {
    const std::filesystem::path probe = scratch_ / ".xattr-probe";
    WriteHost(probe, "");
    const bool kept = setxattr(probe.c_str(), "user.probe", "1", 1, 0) == 0;
    std::filesystem::remove(probe);
    return kept;
  }

 private:
  dab::test::TempHome home_;
  std::filesystem::path scratch_;
};

}  // namespace dab::files::test
