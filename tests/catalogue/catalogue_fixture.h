#pragma once
// A temporary home with drive D: mapped to a scratch folder, so catalogue paths can be the PC
// paths people know (D:\Data\backup\Phone.mdb), and helpers that look into a catalogue file
// with SQLite directly.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "catalogue/backup_catalogue_dao.h"
#include "platform/base/text.h"
#include "platform/files/pc_files.h"
#include "platform/registry/registry.h"
#include "test_support/temp_home.h"

namespace dab::catalogue::test {

inline constexpr char16_t kDevice[] = u"Phone";

class CatalogueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(home_.root() / "D");
    ASSERT_EQ(files::SetDriveMapping(u'D', home_.root() / "D"), ERROR_SUCCESS);
  }
  void TearDown() override { reg::CloseRegistry(); }

  // Host path of a path below D:.
  std::filesystem::path Host(const std::string& belowD) const { return home_.root() / "D" / belowD; }

  // A catalogue at D:\Data\backup\Phone.mdb with its stores made.
  std::unique_ptr<CBackupCatalogueDao> NewCatalogue() {
    std::filesystem::create_directories(Host("Data/backup"));
    auto catalogue = std::make_unique<CBackupCatalogueDao>(u"D:\\Data\\backup", kDevice);
    catalogue->CreateDatabase();
    catalogue->CreateStores();
    return catalogue;
  }
  // Where D:\Data\backup\Phone.mdb lies on the host: "backup" is the folder "Backup" where that
  // exists, as names are matched regardless of case.
  std::filesystem::path CatalogueHost() const {
    return std::filesystem::exists(Host("Data/Backup")) ? Host("Data/Backup/Phone.mdb") : Host("Data/backup/Phone.mdb");
  }

  static void SetDataPath(std::u16string_view dataPath) {
    reg::UniqueKey key;
    ASSERT_EQ(reg::RegCreateKeyEx(reg::HKEY_CURRENT_USER,
                                  std::u16string(u"SOFTWARE\\Corvanta\\B417PhoneDock\\EPOCDevices\\") + kDevice,
                                  key.Put()),
              ERROR_SUCCESS);
    ASSERT_EQ(reg::SetStringValue(key.Get(), u"DataPath", dataPath), ERROR_SUCCESS);
  }

  dab::test::TempHome home_;
};

// The rows of a query as text, one string per row with the columns separated by "|".
inline std::vector<std::string> Rows(const std::filesystem::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  std::vector<std::string> rows;
  if (sqlite3_open_v2(file.string().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK) {
      while (sqlite3_step(stmt) == SQLITE_ROW) {
        std::string row;
        for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
          if (i > 0) row += "|";
          const auto* text = sqlite3_column_text(stmt, i);
          row += text != nullptr ? reinterpret_cast<const char*>(text) : "NULL";
        }
        rows.push_back(row);
      }
    } else {
      rows.push_back(std::string("error: ") + sqlite3_errmsg(db));
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_close(db);
  return rows;
}

inline void Exec(const std::filesystem::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(file.string().c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  char* error = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
  std::string message = error != nullptr ? error : "";
  sqlite3_free(error);
  sqlite3_close(db);
  ASSERT_EQ(rc, SQLITE_OK) << message;
}

// Every row of the six tables and the ID counters: two equal dumps are the same catalogue.
inline std::vector<std::string> Dump(const std::filesystem::path& file) {
  std::vector<std::string> all;
  for (const char* table : {"TFileDetails", "TBackupLocation", "TDriveID", "TFilename", "TFilePath", "TFileType",
                            "sqlite_sequence"}) {
    all.push_back(std::string("== ") + table);
    for (auto& row : Rows(file, std::string("SELECT * FROM ") + table + " ORDER BY 1")) all.push_back(row);
  }
  return all;
}

inline std::string ReadBytes(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary);
  out << bytes;
}

}  // namespace dab::catalogue::test
