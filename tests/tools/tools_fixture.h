#pragma once
// A backup made by hand for the tools' tests: a temporary home, a data folder below it with its
// DataPath in the registry, copies written at chosen levels and recorded in the catalogue as the
// engine records them, and a handset folder to restore to.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <span>
#include <string>

#include "catalogue/backup_catalogue.h"
#include "catalogue/catalogue_listing.h"
#include "catalogue/copy_checksum.h"
#include "catalogue/pc_path_split.h"
#include "platform/base/text.h"
#include "platform/files/pc_files.h"
#include "platform/registry/registry.h"
#include "test_support/temp_home.h"
#include "tools/backup_set.h"

namespace dab::tools::test {

namespace fs = std::filesystem;

inline constexpr char16_t kDevice[] = u"Phone";

inline std::string ReadBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline void WriteBytes(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

class ToolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(data_);
    reg::UniqueKey key;
    ASSERT_EQ(reg::RegCreateKeyEx(reg::HKEY_CURRENT_USER,
                                  std::u16string(u"SOFTWARE\\Corvanta\\B417PhoneDock\\EPOCDevices\\") + kDevice, key.Put()),
              ERROR_SUCCESS);
    ASSERT_EQ(reg::SetStringValue(key.Get(), u"DataPath", set_.dataPath), ERROR_SUCCESS);
    ASSERT_TRUE(catalogue_.OpenCatalogue(set_.CatalogueFolder(), kDevice)) << catalogue_.LastFailure();
  }

  // The host path of a copy: Backup/Internal/Documents/a.txt for (0, "Internal", "Documents/a.txt").
  fs::path CopyHost(std::int16_t level, const std::string& drive, const std::string& relative) const {
    return data_ / text::ToUtf8Lossy(catalogue::LevelFolderName(level)) / drive / relative;
  }
  std::u16string CopyPc(std::int16_t level, const std::string& drive, const std::string& relative) const {
    return files::HostToPcPath(CopyHost(level, drive, relative));
  }

  // Writes a copy of the handset file `letter`:\`relative` and records it as the engine does.
  void AddCopy(std::int16_t level, const std::string& drive, const std::string& relative, const std::string& bytes,
               char16_t letter = u'C', const std::u16string& type = u"Text") {
    const fs::path host = CopyHost(level, drive, relative);
    WriteBytes(host, bytes);
    fs::last_write_time(host, fs::file_time_type::clock::now() - std::chrono::hours(24 * (level + 1)));
    catalogue::RecordChecksum sum;
    sum.Add(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    std::u16string handset = std::u16string{letter, u':', u'\\'} + text::FromUtf8(relative);
    std::replace(handset.begin(), handset.end(), u'/', u'\\');
    ASSERT_TRUE(catalogue_.AddFileRecord(CopyPc(level, drive, relative), handset, kDevice, type, sum.RecordValue(),
                                         u"1.00(045)\n"))
        << catalogue_.LastFailure();
  }
  // An empty folder made for an empty handset folder, recorded as the engine records it.
  void AddEmptyFolder(std::int16_t level, const std::string& drive, const std::string& relative) {
    fs::create_directories(CopyHost(level, drive, relative));
    std::u16string handset = u"C:\\" + text::FromUtf8(relative);
    std::replace(handset.begin(), handset.end(), u'/', u'\\');
    ASSERT_TRUE(catalogue_.AddFileRecord(CopyPc(level, drive, relative), handset, kDevice, u"EPOC32.OpenFolder", 0, u"v"));
  }

  std::vector<catalogue::CatalogueRecord> Records() const {
    return catalogue::ListCatalogueRecords(set_.CatalogueFile());
  }

  dab::test::TempHome home_;
  fs::path data_ = home_.root() / "data";
  BackupSet set_{kDevice, files::HostToPcPath(data_), 3};
  catalogue::CBackupCatalogue catalogue_;
};

}  // namespace dab::tools::test
