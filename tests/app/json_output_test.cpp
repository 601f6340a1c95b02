// dabackup scan, backup and catalogue list --json on a copy of the sample handset: the fields
// scripts rely on, and the values that must hold for a first and a second, unchanged backup.

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>

#include "app/app_fixture.h"

namespace dab::test {
namespace {

// Sample files a backup does not take: the handset's exclusion lists name the first three, the
// scan never takes the last two.
const std::set<std::string> kNotTaken = {"C:\\System\\Help\\Calc.hlp", "C:\\System\\Temp\\scratch.tmp",
                                         "C:\\System\\Data\\cache.dat", "C:\\System\\Data\\smssegst.dat",
                                         "C:\\System\\Data\\clpboard.cbd"};

// The name each drive letter must carry, checked against the scan's drives array and each record's
// driveId. A std::map iterates in key order, so the array is expected as C, D, Z.
const std::map<std::string, std::string> kDriveFolders = {{"C", "Internal"}, {"D", "MemoryCard"}, {"Z", "ROM"}};

// Binary mode keeps CR LF pairs and zero bytes, so the result's size is the file's size. A file
// that cannot be opened gives an empty string.
std::string Bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Bytes are added as unsigned values, so 0x01 and 0xFF give 256, not 0. The sum wraps modulo 2^32.
std::uint32_t Sum(const std::string& bytes) {
  std::uint32_t sum = 0;
  for (unsigned char b : bytes) sum += b;
  return sum;
}

// A time as ISO 8601 UTC, to the millisecond ("2026-12-22T14:03:07.250Z"; no fraction when it is 0).
std::string Iso8601Utc(std::chrono::sys_time<std::chrono::milliseconds> time) {
  using namespace std::chrono;
  // floor rounds towards the earlier day, so the clock part is never negative: 1 ms before 1970
  // becomes 1969-12-31 and 23:59:59.999.
  const auto day = floor<days>(time);
  const year_month_day date{day};
  const hh_mm_ss clock{time - day};
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02lld:%02lld:%02lld", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<long long>(clock.hours().count()), static_cast<long long>(clock.minutes().count()),
                static_cast<long long>(clock.seconds().count()));
  std::string out = text;
  // Three padded digits keep the fraction's place value: 250 gives .250 and 5 gives .005.
  if (const auto ms = clock.subseconds().count(); ms != 0) {
    std::snprintf(text, sizeof text, ".%03lld", static_cast<long long>(ms));
    out += text;
  }
  return out + "Z";
}

// A host file's modification time, as the scan's JSON gives it (to the millisecond).
std::string Iso8601Utc(const fs::path& file) {
  using namespace std::chrono;
  // file_clock may count from another epoch than the system clock, so to_sys must come before the
  // cast. The cast cuts finer digits instead of rounding: 7.2509 s becomes 7.250 s.
  return Iso8601Utc(time_point_cast<milliseconds>(file_clock::to_sys(fs::last_write_time(file))));
}

class JsonOutputTest : public AppTest {
 protected:
  void SetUp() override {
    CopySample();
    SetDataPath(data_.string());
  }

  // The handset's files by handset path (C:\Documents\a.txt), as a backup must take them.
  std::map<std::string, fs::path> ExpectedCopies() const {
    // Keyed by handset path, so a test can go from a path in the JSON to the host file that holds
    // its bytes and time.
    std::map<std::string, fs::path> files;
    for (const auto& drive : fs::directory_iterator(handset_)) {
      // Only folders stand for drives; a plain file beside them belongs to no drive.
      if (!drive.is_directory()) continue;
      for (const auto& item : fs::recursive_directory_iterator(drive.path())) {
        if (!item.is_regular_file() || item.path().filename() == ".gitkeep") continue;
        // The path is taken relative to the drive folder and the drive put back in front:
        // C/Documents/a.txt gives Documents/a.txt, then C:\Documents\a.txt once the slashes are
        // turned.
        std::string path = drive.path().filename().string() + ":\\" + fs::relative(item.path(), drive.path()).string();
        std::replace(path.begin(), path.end(), '/', '\\');
        if (!kNotTaken.contains(path)) files[path] = item.path();
      }
    }
    return files;
  }
  // The version file's first line, read as text: its CR LF becomes LF.
  std::string HandsetVersion() const {
    std::string line = Bytes(handset_ / "Z/System/Data/version.txt");
    // The file must contain an LF, since resize throws on the npos of a failed search. For
    // "ab\r\ncd" the steps leave "ab\r", then "ab", and the result is "ab\n".
    line.resize(line.find('\n'));
    if (line.ends_with('\r')) line.pop_back();
    return line + "\n";
  }
  nlohmann::json Scan() { return Json({"scan", "--handset", handset_.string()}); }
  nlohmann::json Backup() { return Json({"backup", "--handset", handset_.string()}); }
};

// Comparing the names as a set makes an added field fail as well as a missing one, while their
// order does not matter.
std::set<std::string> Keys(const nlohmann::json& object) {
  std::set<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.insert(key);
  return keys;
}

TEST_F(JsonOutputTest, ScanListsEveryFileWithItsFields) {
  const nlohmann::json scan = Scan();
  EXPECT_EQ(Keys(scan), (std::set<std::string>{"result", "resultText", "handsetVersion", "drives", "bytesToCopy", "lists"}));
  EXPECT_EQ(scan["result"], 0);
  EXPECT_EQ(scan["resultText"], "");
  EXPECT_EQ(scan["handsetVersion"], HandsetVersion());
  // The array is compared whole, so an additional drive, an additional field or another order
  // fails.
  nlohmann::json drives = nlohmann::json::array();
  for (const auto& [letter, name] : kDriveFolders) drives.push_back({{"letter", letter}, {"name", name}});
  EXPECT_EQ(scan["drives"], drives);
  EXPECT_EQ(Keys(scan["lists"]), (std::set<std::string>{"copy", "archive", "removal", "handsetEmptyFolders",
                                                         "pcEmptyFolders", "foldersToCreate", "foldersToRemove"}));
  for (const auto& [name, list] : scan["lists"].items()) {
    ASSERT_TRUE(list.is_array()) << name;
    for (const auto& entry : list) {
      // The list and the entry are put in each failure message, because the same checks run for
      // entries of all lists.
      SCOPED_TRACE(name + ": " + entry.dump());
      for (const char* field : {"path", "attributes", "size", "type", "modified", "modifiedUtc", "problem"})
        EXPECT_TRUE(entry.contains(field)) << field;
      EXPECT_EQ(Keys(entry["problem"]), (std::set<std::string>{"kind", "code", "path", "text"}));
      EXPECT_EQ(entry["problem"]["kind"], 0);
      EXPECT_EQ(entry["problem"]["text"], "");
    }
  }

  const auto expected = ExpectedCopies();
  std::int64_t bytes = 0;
  std::set<std::string> listed;
  for (const auto& entry : scan["lists"]["copy"]) {
    const std::string path = entry["path"];
    SCOPED_TRACE(path);
    listed.insert(path);
    // This stops the test at an unknown path, before at() would throw for it.
    ASSERT_TRUE(expected.contains(path));
    const fs::path host = expected.at(path);
    EXPECT_EQ(entry["size"], fs::file_size(host));
    EXPECT_EQ(entry["modified"], FileTimeTicks(host));
    EXPECT_EQ(entry["modifiedUtc"], Iso8601Utc(host)) << "the same time as ISO 8601 UTC";
    // Summed from the entries themselves, to be held against the total that the scan reports.
    bytes += entry["size"].get<std::int64_t>();
  }
  EXPECT_EQ(listed.size(), expected.size()) << "every file the backup must take, once";
  EXPECT_EQ(scan["bytesToCopy"], bytes);
  // Before the first backup the one empty folder is both found on the handset and still to be
  // created on the PC, so it stands in both lists.
  for (const char* list : {"handsetEmptyFolders", "foldersToCreate"}) {
    ASSERT_EQ(scan["lists"][list].size(), 1u) << list;
    EXPECT_EQ(scan["lists"][list][0]["path"], "C:\\Documents\\Empty") << list;
  }

  // What the manifest says of two files.
  for (const auto& entry : scan["lists"]["copy"]) {
    if (entry["path"] == "C:\\Documents\\Contract.txt") {
      // The mask looks at one bit, so other attributes may be set too: 0x21 passes here and in the
      // archive check below.
      EXPECT_EQ(entry["attributes"].get<unsigned>() & 0x01u, 0x01u) << "read-only";
      EXPECT_EQ(entry["type"], "Text");
    }
    if (entry["path"] == "C:\\Documents\\Reports\\Quarterly report.doc") {
      EXPECT_EQ(entry["attributes"].get<unsigned>() & 0x20u, 0x20u) << "archive";
      EXPECT_EQ(entry["type"], "Word report");
    }
  }
}

TEST_F(JsonOutputTest, FirstBackupCopiesEveryFileAndRecordsItAndASecondCopiesNone) {
  // The scan has to run before the backup, because a completed backup leaves nothing to copy and
  // the two scans would then differ.
  const nlohmann::json scan = Scan();
  const nlohmann::json first = Backup();
  EXPECT_EQ(Keys(first), (std::set<std::string>{"result", "resultText", "filesCopied", "bytesCopied", "bytesPerSecond",
                                                 "problems", "scan"}));
  EXPECT_EQ(first["result"], 0);
  EXPECT_EQ(first["problems"], nlohmann::json::array());
  const auto expected = ExpectedCopies();
  EXPECT_EQ(first["filesCopied"], expected.size());
  EXPECT_EQ(first["bytesCopied"], scan["bytesToCopy"]);
  // The speed depends on the machine and the moment, so only its sign can be checked.
  EXPECT_GE(first["bytesPerSecond"], 0);
  EXPECT_EQ(first["scan"], scan) << "the backup's scan is the scan command's";

  const nlohmann::json catalogue = Json({"catalogue", "list"});
  EXPECT_EQ(catalogue["catalogue"], (data_ / "backup" / "EPOCUser.mdb").string());
  // A reference into catalogue, which must stay unchanged until the comparison after the second
  // backup.
  const nlohmann::json& records = catalogue["records"];
  ASSERT_EQ(records.size(), expected.size() + 1) << "every file and the empty folder";
  const std::string dataPath = Json({"config", "show"})["dataPath"];
  // The catalogue records the copies' names: a TAB of a handset name is a space on the PC.
  std::map<std::string, fs::path> byPcName;
  for (const auto& [path, host] : expected) {
    std::string pcName = path;
    std::replace(pcName.begin(), pcName.end(), '\t', ' ');
    byPcName[pcName] = host;
  }
  std::set<std::string> recorded;
  for (const auto& record : records) {
    SCOPED_TRACE(record.dump());
    EXPECT_EQ(Keys(record), (std::set<std::string>{"id", "filename", "backupLocation", "driveId", "filePath", "fileType",
                                                   "archiveLevel", "driveLetter", "fileSize", "fileDate", "fileDateUtc",
                                                   "checkSum", "devVer"}));
    EXPECT_GT(record["id"], 0);
    EXPECT_EQ(record["archiveLevel"], 0);
    EXPECT_EQ(record["backupLocation"], dataPath);
    EXPECT_EQ(record["devVer"], HandsetVersion());
    // at() throws for a drive letter outside the table, which also fails the test.
    EXPECT_EQ(record["driveId"], kDriveFolders.at(record["driveLetter"]));
    // The record keeps the path in three parts: C, Documents and Empty join to C:\Documents\Empty.
    std::string path = record["driveLetter"].get<std::string>() + ":\\" + record["filePath"].get<std::string>() + "\\" +
                       record["filename"].get<std::string>();
    // The folder has no host file to compare with. Leaving it out here also keeps it out of
    // recorded, which must match the number of files alone.
    if (path == "C:\\Documents\\Empty") continue;
    ASSERT_TRUE(byPcName.contains(path)) << path;
    recorded.insert(path);
    const std::string content = Bytes(byPcName.at(path));
    EXPECT_EQ(record["fileSize"], content.size());
    // The catalogue's checksum is the 32-bit sum read as signed: a sum of 3000000000 is expected
    // as -1294967296.
    EXPECT_EQ(record["checkSum"].get<std::int64_t>(), static_cast<std::int32_t>(Sum(content)));
    EXPECT_GT(record["fileDate"], 40000.0) << "an OLE date of this century";
    // The OLE date (days since 1899-12-30, UTC; day 25569 is 1970-01-01) as ISO 8601, to the second.
    const auto seconds = std::llround((record["fileDate"].get<double>() - 25569.0) * 86400.0);
    // A double seldom holds a second's fraction of a day exactly, hence the rounding to the
    // nearest second. 25569.5 gives 43200, which is 1970-01-01T12:00:00Z; whole seconds leave no
    // fraction in the text.
    EXPECT_EQ(record["fileDateUtc"], Iso8601Utc(std::chrono::sys_seconds(std::chrono::seconds(seconds))));
  }
  EXPECT_EQ(recorded.size(), expected.size());

  // Nothing on the handset has changed since the first run, so the copy and archive lists must
  // both be empty.
  const nlohmann::json second = Backup();
  EXPECT_EQ(second["result"], 0);
  EXPECT_EQ(second["filesCopied"], 0);
  EXPECT_EQ(second["bytesCopied"], 0);
  EXPECT_EQ(second["scan"]["lists"]["copy"], nlohmann::json::array());
  EXPECT_EQ(second["scan"]["lists"]["archive"], nlohmann::json::array());
  // The whole array is compared, ids included, so a record deleted and written again under a new
  // id would fail too.
  EXPECT_EQ(Json({"catalogue", "list"})["records"], records) << "an unchanged backup records nothing";
}

}  // namespace
}  // namespace dab::test
