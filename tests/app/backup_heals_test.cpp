// The next backup heals what `dabackup verify` finds that a backup can mend, as whole processes:
// a copy or an empty folder without its record, a record that names nothing and two records of
// one copy (a catalogue of an earlier version) are mended by one backup, after which verify holds;
// what needs a person (a changed byte in a copy whose handset file is gone, a file that is no
// copy) is left as it was, and verify still names it.

#include <sqlite3.h>

#include <fstream>
#include <set>

#include "app/app_fixture.h"
#include "app/exit_codes.h"

namespace dab::test {
namespace {

class BackupHealsTest : public AppTest {
 protected:
  void SetUp() override {
    CopySample();
    SetDataPath(data_.string());
  }
  nlohmann::json Backup() { return Json({"backup", "--handset", handset_.string(), "--no-progress"}); }
  // The letter changed, an hour later: the next backup shifts its copy to level 1.
  void ChangeLetter() {
    const fs::path letter = handset_ / "C/Documents/Letters/To the bank.txt";
    const auto time = fs::last_write_time(letter);
    std::ofstream(letter, std::ios::app) << "P.S.\n";
    fs::last_write_time(letter, time + std::chrono::hours(1));
  }
  void Sql(const std::string& statement) const {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((data_ / "backup/EPOCUser.mdb").c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    EXPECT_EQ(sqlite3_exec(db, statement.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
  }
  // The catalogue as an earlier version left it: its key not unique.
  void MakeTheCatalogueOlder() const {
    Sql("DROP INDEX TFileDetails_Key; "
        "CREATE INDEX TFileDetails_Key ON TFileDetails (DriveID, FilePath, Filename, ArchiveLevel)");
  }
  // A second record of the letter's Backup copy, the first (lower ID) made stale: another size
  // and checksum, as a refused removal followed by a move leaves it.
  void SecondRecordOfTheLetter() const {
    const std::string letter =
        "ArchiveLevel = 0 AND Filename IN (SELECT ID FROM TFilename WHERE Filename = 'To the bank.txt')";
    const std::string columns =
        "Filename, BackupLocation, DriveLetter, DriveID, FilePath, FileDate, ArchiveLevel, FileSize, EPOCFileType, "
        "CheckSum, DevVer";
    std::string sql = "INSERT INTO TFileDetails (" + columns + ") SELECT " + columns + " FROM TFileDetails WHERE " +
                      letter + "; UPDATE TFileDetails SET FileSize = FileSize + 1, CheckSum = 99 WHERE ID = (SELECT "
                      "min(ID) FROM TFileDetails WHERE " + letter + ");";
    for (const char* table : {"Filename", "BackupLocation", "DriveID", "FilePath"}) {
      sql += std::string(" UPDATE T") + table + " SET RefCount = RefCount + 1 WHERE ID IN (SELECT " + table +
             " FROM TFileDetails WHERE " + letter + " LIMIT 1);";
    }
    sql += " UPDATE TFileType SET RefCount = RefCount + 1 WHERE ID IN (SELECT EPOCFileType FROM TFileDetails WHERE " +
           letter + " LIMIT 1);";
    Sql(sql);
  }
  nlohmann::json Verify(int expectedExit) {
    const ProcessResult result = Run({"verify", "--json"});
    EXPECT_EQ(result.exitCode, expectedExit) << result.out << result.err;
    return nlohmann::json::parse(result.out, nullptr, false);
  }
  static std::multiset<std::string> Kinds(const nlohmann::json& report) {
    std::multiset<std::string> kinds;
    for (const auto& finding : report["findings"]) kinds.insert(finding["kind"].get<std::string>());
    return kinds;
  }
};

TEST_F(BackupHealsTest, OneBackupMendsWhatABackupCanMendAndVerifyHolds) {
  Backup();
  ChangeLetter();
  Backup();
  const fs::path older = data_ / "Archive1/Internal/Documents/Letters/To the bank.txt";
  ASSERT_TRUE(fs::exists(older));

  fs::create_directories(data_ / "Archive2/Internal/Documents");
  std::ofstream(data_ / "Archive2/Internal/Documents/Old notes.txt") << "an older copy, its record lost";
  fs::create_directories(data_ / "Archive1/Internal/Documents/Emptied");
  fs::remove(older);  // its record now names nothing
  MakeTheCatalogueOlder();
  SecondRecordOfTheLetter();
  const nlohmann::json before = Verify(1);
  // The stale record tells another size ("changed"); the folder the removed copy leaves empty is
  // one more empty folder without a record.
  EXPECT_EQ(Kinds(before), (std::multiset<std::string>{"changed", "duplicate", "missing", "unrecorded", "unrecorded",
                                                        "unrecorded"}))
      << before.dump();

  Backup();  // the fixture runs verify after it, which must hold
  EXPECT_TRUE(Verify(0)["holds"]);
  EXPECT_TRUE(fs::exists(data_ / "Archive2/Internal/Documents/Old notes.txt")) << "the copy is kept, recorded";
  EXPECT_TRUE(fs::is_directory(data_ / "Archive1/Internal/Documents/Emptied"));
  const nlohmann::json history = Json({"catalogue", "history", "C:\\Documents\\Old notes.txt"});
  EXPECT_NE(history.dump().find("Old notes.txt"), std::string::npos) << history.dump();
}

TEST_F(BackupHealsTest, WhatNeedsAPersonIsLeftAndVerifyStillNamesIt) {
  Backup();
  fs::remove(handset_ / "C/Documents/Contract.txt");
  Backup();  // its copy goes to level 1; no handset file has it any more
  const fs::path kept = data_ / "Archive1/Internal/Documents/Contract.txt";
  ASSERT_TRUE(fs::exists(kept));
  std::string bytes;
  {
    std::ifstream in(kept, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  const auto time = fs::last_write_time(kept);
  bytes[0] ^= 0x20;
  std::ofstream(kept, std::ios::binary | std::ios::trunc) << bytes;
  fs::last_write_time(kept, time);
  std::ofstream(data_ / "Archive1/notes.txt") << "no copy of a handset file";
  MakeTheCatalogueOlder();  // a reason for the backup to look at the whole data folder

  // The backup exits 0; verify then names the two findings, as before the backup.
  const ProcessResult backup = RunDabackup(home_, {"backup", "--handset", handset_.string(), "--no-progress"},
                                           "/dev/null", {});
  ASSERT_EQ(backup.exitCode, 0) << backup.err;
  const nlohmann::json after = Verify(1);
  ASSERT_EQ(after["findings"].size(), 2u) << after.dump();
  std::map<std::string, std::string> named;
  for (const auto& finding : after["findings"]) named[finding["kind"]] = finding["path"];
  EXPECT_EQ(named["changed"], kept.string());
  EXPECT_EQ(named["stray"], (data_ / "Archive1/notes.txt").string());
}

// Copies in Backup that lost bytes while their date stayed (as a power cut can leave a copy on a
// disk that did not keep its promise): the backup that looks at the data folder removes them with
// their records before anything archives them. The one the scan saw changed (its size) is fetched
// by that backup; the one it saw unchanged is reported, and the next backup fetches it.
TEST_F(BackupHealsTest, ADamagedBackupCopyIsNeverArchivedAndIsFetchedAgain) {
  Backup();
  const fs::path contract = data_ / "backup/Internal/Documents/Contract.txt";
  const fs::path letter = data_ / "backup/Internal/Documents/Letters/To the bank.txt";
  for (const fs::path& copy : {contract, letter}) ASSERT_TRUE(fs::exists(copy)) << copy;
  const auto damage = [](const fs::path& copy, bool truncate) {
    std::string bytes;
    {
      std::ifstream in(copy, std::ios::binary);
      bytes.assign(std::istreambuf_iterator<char>(in), {});
    }
    const auto time = fs::last_write_time(copy);
    if (truncate) {
      bytes.clear();
    } else {
      bytes[0] ^= 0x20;
    }
    std::ofstream(copy, std::ios::binary | std::ios::trunc) << bytes;
    fs::last_write_time(copy, time);
  };
  damage(contract, false);  // one byte changed: same size and date
  damage(letter, true);     // its bytes gone: same date, another size
  MakeTheCatalogueOlder();  // a reason for the backup to look at the whole data folder
  const auto same = [](const fs::path& copy, const fs::path& original) {
    std::ifstream a(copy, std::ios::binary), b(original, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(a), {}) == std::string(std::istreambuf_iterator<char>(b), {});
  };

  const ProcessResult mended = RunDabackup(home_, {"backup", "--handset", handset_.string(), "--no-progress", "--json"},
                                           "/dev/null", {});
  EXPECT_EQ(mended.exitCode, app::kExitPartial) << mended.out << mended.err;
  const nlohmann::json report = nlohmann::json::parse(mended.out, nullptr, false);
  ASSERT_EQ(report["problems"].size(), 1u) << report.dump();
  EXPECT_EQ(report["problems"][0]["code"], 1392);
  EXPECT_EQ(report["problems"][0]["path"], "C:\\Documents\\Contract.txt");
  EXPECT_FALSE(fs::exists(contract));
  EXPECT_TRUE(same(letter, handset_ / "C/Documents/Letters/To the bank.txt"));
  EXPECT_FALSE(fs::exists(data_ / "Archive1/Internal/Documents/Letters/To the bank.txt")) << "a damaged copy is no version";

  Backup();  // the fixture runs verify after it, which must hold
  EXPECT_TRUE(same(contract, handset_ / "C/Documents/Contract.txt"));
  EXPECT_FALSE(fs::exists(data_ / "Archive1/Internal/Documents/Contract.txt")) << "a damaged copy is no version";
}

}  // namespace
}  // namespace dab::test
