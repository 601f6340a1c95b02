// Catalogues written on Windows, as whole processes: a catalogue converted to a Jet 3 file between
// two backups is read as it is and then migrated, and ends exactly as the catalogue of a control
// run that was never converted; a Jet file that is no catalogue, or that makes libmdb spin, is
// named with what is wrong by catalogue list and backup, within seconds, and left as it is.

#include <sqlite3.h>

#include <fstream>
#include <map>

#include "app/app_fixture.h"
#include "test_support/jet3/catalogue_jet.h"

namespace dab::test {
namespace {

std::string Bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The rows of a query, one text per row ("|" between the columns).
std::vector<std::string> Rows(const fs::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  std::vector<std::string> rows;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
      while (sqlite3_step(statement) == SQLITE_ROW) {
        std::string row;
        for (int i = 0; i < sqlite3_column_count(statement); ++i) {
          const auto* text = sqlite3_column_text(statement, i);
          row += (i ? "|" : "") + std::string(text ? reinterpret_cast<const char*>(text) : "NULL");
        }
        rows.push_back(row);
      }
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return rows;
}

// Every row and ID counter of a catalogue but the data path it records (two runs into two data
// folders differ only there).
std::vector<std::string> CatalogueDump(const fs::path& file) {
  std::vector<std::string> dump;
  for (const char* table : {"TFileDetails", "TDriveID", "TFilename", "TFilePath", "TFileType"}) {
    dump.push_back(std::string("== ") + table);
    for (const std::string& row : Rows(file, std::string("SELECT * FROM ") + table + " ORDER BY 1")) dump.push_back(row);
  }
  // The counters of the six tables; the pending changes' own count each run's changes.
  dump.push_back("== sqlite_sequence");
  for (const std::string& row : Rows(file, "SELECT * FROM sqlite_sequence WHERE name <> 'TPendingChange' ORDER BY 1"))
    dump.push_back(row);
  dump.push_back("== TBackupLocation");
  for (const std::string& row : Rows(file, "SELECT ID, RefCount FROM TBackupLocation ORDER BY 1")) dump.push_back(row);
  return dump;
}

// The copies below a data folder, by their paths, without the catalogue folder's own files.
std::map<std::string, std::string> Copies(const fs::path& data) {
  std::map<std::string, std::string> copies;
  for (const auto& entry : fs::recursive_directory_iterator(data)) {
    if (!entry.is_regular_file()) continue;
    const fs::path relative = fs::relative(entry.path(), data);
    if (relative.parent_path() == "backup") continue;  // the catalogue, its Jet form, the run log
    copies[relative.string()] = Bytes(entry.path());
  }
  return copies;
}

nlohmann::json WithoutDataPaths(nlohmann::json records) {
  for (auto& record : records) record.erase("backupLocation");
  return records;
}

class JetCatalogueCommandTest : public AppTest {
 protected:
  void SetUp() override {
    CopySample();
    SetDataPath(data_.string());
  }
  // The second, converted run: a home and a data folder of its own, the same handset.
  nlohmann::json Converted(std::vector<std::string> args, int exitCode = 0) {
    args.push_back("--json");
    const ProcessResult result = RunDabackup(home2_, args);
    EXPECT_EQ(result.exitCode, exitCode) << ::testing::PrintToString(args) << "\n" << result.out << result.err;
    return nlohmann::json::parse(result.out, nullptr, false);
  }
  void PutCatalogue(const fs::path& jetFile) {
    fs::create_directories(data_ / "backup");
    fs::copy_file(jetFile, Catalogue());
  }
  fs::path Catalogue() const { return data_ / "backup/EPOCUser.mdb"; }

  fs::path home2_ = scratch_.Path() / "home2";
  fs::path data2_ = scratch_.Path() / "data2";
};

TEST_F(JetCatalogueCommandTest, ACatalogueConvertedBetweenTwoBackupsEndsExactlyAsAControlRun) {
  fs::create_directories(home2_);
  Converted({"config", "set", "data-path", data2_.string()});
  const std::vector<std::string> backup = {"backup", "--handset", handset_.string(), "--no-progress"};
  Json(backup);
  Converted(backup);

  const fs::path converted = data2_ / "backup/EPOCUser.mdb";
  jet3::ConvertCatalogueToJet(converted);
  const std::string jetBytes = Bytes(converted);
  const nlohmann::json control = Json({"catalogue", "list"});
  const nlohmann::json asJet = Converted({"catalogue", "list"});
  EXPECT_TRUE(asJet["writtenOnWindows"]);
  EXPECT_EQ(WithoutDataPaths(asJet["records"]), WithoutDataPaths(control["records"])) << "read as it stands";
  EXPECT_TRUE(Converted({"verify"})["holds"]);
  EXPECT_EQ(Bytes(converted), jetBytes) << "reading changes nothing";

  // Changes on the handset, then the second backup of both.
  const fs::path letter = handset_ / "C/Documents/Letters/To the bank.txt";
  const auto time = fs::last_write_time(letter);
  std::ofstream(letter, std::ios::app) << "P.S.\n";
  fs::last_write_time(letter, time + std::chrono::hours(1));
  fs::remove(handset_ / "C/Documents/Zero.txt");
  std::ofstream(handset_ / "C/Documents/New.txt") << "new";
  Json(backup);
  EXPECT_EQ(Converted(backup)["result"], 0);
  EXPECT_TRUE(Converted({"verify"})["holds"]);

  EXPECT_EQ(Bytes(data2_ / "backup/EPOCUser.jet.mdb"), jetBytes) << "the Jet file is kept beside";
  EXPECT_EQ(CatalogueDump(converted), CatalogueDump(Catalogue()));
  EXPECT_EQ(WithoutDataPaths(Converted({"catalogue", "list"})["records"]),
            WithoutDataPaths(Json({"catalogue", "list"})["records"]));
  EXPECT_EQ(Copies(data2_), Copies(data_));
}

TEST_F(JetCatalogueCommandTest, AJetFileThatIsNoCatalogueIsNamedWithWhatIsWrongAndLeftAsItIs) {
  PutCatalogue(DABACKUP_JET_FIXTURES "/testV1997.mdb");
  const std::string bytes = Bytes(Catalogue());
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"catalogue", "list"}, {"backup", "--handset", handset_.string(), "--no-progress"}, {"verify"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    const ProcessResult result = Run(args);
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("the table TFilename is missing"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("left as it is"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("converts"), std::string::npos) << "no talk of converting it: " << result.err;
  }
  EXPECT_EQ(Bytes(Catalogue()), bytes);
  EXPECT_FALSE(fs::exists(data_ / "backup/Internal")) << "nothing was backed up";
}

TEST_F(JetCatalogueCommandTest, AJetFileThatMakesLibmdbSpinIsRefusedWithinSeconds) {
  PutCatalogue(DABACKUP_JET_FIXTURES "/spinning.mdb");
  const std::string bytes = Bytes(Catalogue());
  const auto start = std::chrono::steady_clock::now();
  const ProcessResult result = Run({"backup", "--handset", handset_.string(), "--no-progress"});
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)) << "refused, not hung";
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find("reading it"), std::string::npos) << result.err;
  EXPECT_EQ(Bytes(Catalogue()), bytes);
}

}  // namespace
}  // namespace dab::test
