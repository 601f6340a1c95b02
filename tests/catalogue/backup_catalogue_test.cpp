// The catalogue operations the engine calls, in terms of PC paths.

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "catalogue/backup_catalogue.h"
#include "catalogue/catalogue_fixture.h"
#include "catalogue/catalogue_listing.h"
#include "platform/base/text.h"
#include "platform/time/filetime.h"

namespace dab::catalogue::test {
namespace {

// Exercises a catalogue of backup copies through calls that take PC paths, and reads the result
// back separately through the listing functions or direct SQL. SetUp makes the Backup and Archive1
// folders and sets the data path, against which a PC path is split into location, level, drive and
// folder. A test opens catalogue_ first, because operations on an unopened one are refused.
// MakeCopy supplies the file whose size and date a new record takes, while moves and removals work
// on the records alone. Lower-case and capitalised spellings of the same folder are mixed on
// purpose and must mean the same place.
constexpr char16_t kFolder[] = u"D:\\Data\\backup";
constexpr char16_t kCatalogueFile[] = u"D:\\Data\\backup\\Phone.mdb";

class BackupCatalogueTest : public CatalogueTest {
 protected:
  // The base SetUp has to run first, since Host and SetDataPath come from that fixture. The folder
  // is made as Backup while kFolder says backup, so opening has to find the existing one.
  void SetUp() override {
    CatalogueTest::SetUp();
    std::filesystem::create_directories(Host("Data/Backup/Internal/Docs"));
    std::filesystem::create_directories(Host("Data/Archive1/Internal/Docs"));
    SetDataPath(u"D:\\Data");
  }

  // A PC copy with some bytes in it.
  void MakeCopy(const std::string& belowData, std::size_t size) {
    WriteBytes(Host("Data/" + belowData), std::string(size, 'x'));
  }

  // Reads the catalogue file anew at each call, so a test sees what was really stored and not what
  // catalogue_ may hold in memory.
  std::vector<CatalogueRecord> Records() { return ListCatalogueRecords(kCatalogueFile); }

  // Left unopened by SetUp, because some tests need to prepare or damage the file first, or to see
  // an open fail.
  CBackupCatalogue catalogue_;
};

TEST_F(BackupCatalogueTest, OpenCreatesTheHiddenFolderAndTheFileOnce) {
  ASSERT_TRUE(catalogue_.OpenCatalogue(kFolder, kDevice)) << catalogue_.LastFailure();
  EXPECT_TRUE(std::filesystem::exists(Host("Data/Backup/Phone.mdb")));  // beside the Backup copies
  DWORD attributes = 0;
  ASSERT_EQ(files::GetFileAttributes(kFolder, &attributes), ERROR_SUCCESS);
  EXPECT_NE(attributes & files::FILE_ATTRIBUTE_HIDDEN, 0u);
  EXPECT_TRUE(CBackupCatalogueDao(kFolder, kDevice).VerifyDatabase());
  // A second open on the same object is a success, not an error, so callers need not track whether
  // it was done.
  EXPECT_TRUE(catalogue_.OpenCatalogue(kFolder, kDevice));  // already open

  MakeCopy("Backup/Internal/Docs/a.txt", 3);
  ASSERT_TRUE(catalogue_.AddFileRecord(u"D:\\Data\\Backup\\Internal\\Docs\\a.txt", u"C:\\Docs\\a.txt", kDevice,
                                       u"EPOC32.Text", 5, u"1.0"));
  // The next run opens the same file: the record is still there.
  CBackupCatalogue next;
  // The trailing backslash must lead to the same file. catalogue_ is still open here, so two
  // objects share the file at this moment.
  ASSERT_TRUE(next.OpenCatalogue(u"D:\\Data\\backup\\", kDevice));
  EXPECT_EQ(Records().size(), 1u);
}

TEST_F(BackupCatalogueTest, OpenWithoutTheParentFolderCreatesNothing) {
  // Opening may create the last folder of the path but not its parents: D:\Never does not exist,
  // so the call fails and leaves no trace.
  EXPECT_FALSE(catalogue_.OpenCatalogue(u"D:\\Never\\backup", kDevice));
  EXPECT_FALSE(std::filesystem::exists(Host("Never")));
  EXPECT_NE(catalogue_.LastFailure().find("D:\\Never\\backup"), std::string::npos) << catalogue_.LastFailure();
  // Every operation is refused on a catalogue that did not open.
  EXPECT_FALSE(catalogue_.AddFileRecord(u"D:\\Data\\Backup\\Internal\\a", u"C:\\a", kDevice, u"T", 0, u"v"));
  EXPECT_FALSE(catalogue_.CopyFileRecord(kDevice, u"D:\\Data\\Archive1\\Internal\\a", u"D:\\Data\\Backup\\Internal\\a"));
  EXPECT_FALSE(catalogue_.MoveFileRecord(kDevice, u"D:\\Data\\Backup\\Internal\\a", u"D:\\Data\\Archive1\\Internal\\a"));
  EXPECT_FALSE(catalogue_.RemoveFileRecord(kDevice, u"D:\\Data\\Backup\\Internal\\a"));
}

TEST_F(BackupCatalogueTest, ADamagedFileIsRefusedAndLeftInPlace) {
  {
    // The inner scope ends this object before the file is altered from outside, so no open
    // catalogue is in the way.
    CBackupCatalogue first;
    ASSERT_TRUE(first.OpenCatalogue(kFolder, kDevice));
  }
  Exec(CatalogueHost(), "DROP TABLE TFilePath");
  // The file is still a readable database here, just short of one table. Comparing the bytes
  // afterwards shows that a refused open neither repairs nor rewrites it.
  const std::string noTable = ReadBytes(CatalogueHost());
  EXPECT_FALSE(catalogue_.OpenCatalogue(kFolder, kDevice));
  EXPECT_NE(catalogue_.LastFailure().find("Phone.mdb"), std::string::npos) << catalogue_.LastFailure();
  EXPECT_EQ(ReadBytes(CatalogueHost()), noTable);

  const std::string garbage(4096, '\x5a');
  // This time the content is no database at all, and it too must survive the attempt byte for
  // byte.
  WriteBytes(CatalogueHost(), garbage);
  CBackupCatalogue again;
  EXPECT_FALSE(again.OpenCatalogue(kFolder, kDevice));
  EXPECT_EQ(ReadBytes(CatalogueHost()), garbage);
}

TEST_F(BackupCatalogueTest, AFileLeftEmptyByAnInterruptedCreationIsFilled) {
  std::filesystem::create_directories(Host("Data/backup"));
  // Zero bytes count as a creation that never finished, so the tables are made. That differs from
  // a file with unusable content, which is refused.
  WriteBytes(CatalogueHost(), "");  // a crash before the tables were committed
  ASSERT_TRUE(catalogue_.OpenCatalogue(kFolder, kDevice)) << catalogue_.LastFailure();
  EXPECT_TRUE(CBackupCatalogueDao(kFolder, kDevice).VerifyDatabase());
}

TEST_F(BackupCatalogueTest, AddFileRecordKeepsTheCopysSizeAndLocalDate) {
  ASSERT_TRUE(catalogue_.OpenCatalogue(kFolder, kDevice));
  MakeCopy("Backup/Internal/Docs/a.txt", 1234);
  // 2024-03-05 06:07:08.9 UTC as the copy's last-write time.
  const FILETIME written = time::FromTicks(133540168289000000ull);
  ASSERT_EQ(files::SetFileTimes(u"D:\\Data\\Backup\\Internal\\Docs\\a.txt", nullptr, nullptr, &written),
            ERROR_SUCCESS);
  ASSERT_TRUE(catalogue_.AddFileRecord(u"D:\\Data\\Backup\\Internal\\Docs\\a.txt", u"c:\\Docs\\a.txt", kDevice,
                                       u"EPOC32.Text", -1, u"Unknown Version"));
  // The expected date is worked out from the same instant by the same steps: UTC to local time, to
  // calendar fields, to a day number. A fixed literal would hold in one time zone only, and the
  // exact comparison of doubles below needs identical arithmetic.
  FILETIME local{};
  SYSTEMTIME fields{};
  double expected = 0;
  ASSERT_TRUE(time::FileTimeToLocalFileTime(written, &local));
  ASSERT_TRUE(time::FileTimeToSystemTime(local, &fields));
  ASSERT_TRUE(time::SystemTimeToVariantTime(fields, &expected));

  const auto records = Records();
  // Asserted, because front() on an empty list is undefined.
  ASSERT_EQ(records.size(), 1u);
  const CatalogueRecord& r = records.front();
  EXPECT_EQ(r.filename, u"a.txt");
  // The PC path D:\Data\Backup\Internal\Docs\a.txt splits into the data path D:\Data, Backup for
  // level 0, the drive Internal, the folder Docs and the name a.txt.
  EXPECT_EQ(r.backupLocation, u"D:\\Data");
  EXPECT_EQ(r.driveId, u"Internal");
  EXPECT_EQ(r.filePath, u"Docs");
  EXPECT_EQ(r.fileType, u"EPOC32.Text");
  EXPECT_EQ(r.archiveLevel, 0);
  // The letter comes from the handset path and keeps the case it was given in.
  EXPECT_EQ(r.driveLetter, u'c');
  // No size was passed to AddFileRecord, so it must have been read from the copy on disk. The
  // checksum of -1 is stored as given.
  EXPECT_EQ(r.fileSize, 1234);
  EXPECT_EQ(r.fileDate, expected);
  EXPECT_EQ(r.checkSum, -1);
  EXPECT_EQ(r.devVer, u"Unknown Version");
}

TEST_F(BackupCatalogueTest, DataPathIsReadAgainOnceTheSettingsChange) {
  ASSERT_TRUE(catalogue_.OpenCatalogue(kFolder, kDevice));
  // One file per data path: a copy has one record per level, whatever the data path.
  auto add = [&](const std::string& data, const std::u16string& dataPath) {
    std::filesystem::create_directories(Host(data + "/Backup/Internal/Docs"));
    // MakeCopy puts Data/ in front, so the ../ steps back out: Other becomes
    // Data/../Other/Backup/Internal/Docs/Other.txt.
    MakeCopy("../" + data + "/Backup/Internal/Docs/" + data + ".txt", 3);
    const std::u16string name = text::FromUtf8(data) + u".txt";
    return catalogue_.AddFileRecord(dataPath + u"\\Backup\\Internal\\Docs\\" + name, u"C:\\Docs\\" + name, kDevice,
                                    u"EPOC32.Text", 0, u"1.0");
  };
  ASSERT_TRUE(add("Data", u"D:\\Data"));
  SetDataPath(u"D:\\Other");  // changed by this process
  ASSERT_TRUE(add("Other", u"D:\\Other"));
  const pid_t child = fork();  // changed by another process
  if (child == 0) {
    reg::UniqueKey key;
    // The second call runs only if the key could be opened, and either failure reaches the parent
    // as exit code 1.
    const bool set =
        reg::RegCreateKeyEx(reg::HKEY_CURRENT_USER,
                            std::u16string(u"SOFTWARE\\Corvanta\\B417PhoneDock\\EPOCDevices\\") + kDevice,
                            key.Put()) == ERROR_SUCCESS &&
        reg::SetStringValue(key.Get(), u"DataPath", u"D:\\Third") == ERROR_SUCCESS;
    // _exit ends the child on the spot. Returning would run the rest of the tests a second time,
    // and a normal exit would run cleanup and flush buffers that belong to the parent.
    _exit(set ? 0 : 1);
  }
  int status = -1;
  // The child must be done before the next record is added, or the old setting could still be
  // read. A status of 0 means a normal exit with code 0.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_EQ(status, 0);
  ASSERT_TRUE(add("Third", u"D:\\Third"));

  std::vector<std::u16string> locations;
  for (const CatalogueRecord& r : Records()) {
    // A data path remembered from an earlier call would not be a prefix of the new PC path, so the
    // split would not give Docs.
    EXPECT_EQ(r.filePath, u"Docs");  // each split below the DataPath of its time
    locations.push_back(r.backupLocation);
  }
  // Sorted so that the comparison does not depend on the order of the listing.
  std::sort(locations.begin(), locations.end());
  EXPECT_EQ(locations, (std::vector<std::u16string>{u"D:\\Data", u"D:\\Other", u"D:\\Third"}));
}

TEST_F(BackupCatalogueTest, AFolderIsRecordedWithSizeAndDateZero) {
  ASSERT_TRUE(catalogue_.OpenCatalogue(kFolder, kDevice));
  // The handset path of a folder ends in a backslash and its PC path does not. The name still has
  // to come out as Docs, and the folder's own time on disk is not taken over.
  ASSERT_TRUE(catalogue_.AddFileRecord(u"D:\\Data\\Backup\\Internal\\Docs", u"C:\\Docs\\", kDevice,
                                       u"EPOC32.OpenFolder", 0, u"1.0"));
  const auto records = Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records.front().fileSize, 0);
  EXPECT_EQ(records.front().fileDate, 0.0);
  EXPECT_EQ(records.front().filename, u"Docs");
}

TEST_F(BackupCatalogueTest, MoveChangesOnlyTheLevelAndOnlyOnce) {
  ASSERT_TRUE(catalogue_.OpenCatalogue(kFolder, kDevice));
  MakeCopy("Backup/Internal/Docs/a.app", 10);
  ASSERT_TRUE(catalogue_.AddFileRecord(u"D:\\Data\\Backup\\Internal\\Docs\\a.app", u"c:\\Docs\\a.app", kDevice,
                                       u"EPOC32.App", 9, u"2.0"));
  // A copy of the record, not a reference, since the list returned by Records() is gone after this
  // statement.
  auto before = Records().front();
  // The copy in Backup is never moved and none is made in Archive1, so this call succeeds on the
  // record alone.
  ASSERT_TRUE(catalogue_.MoveFileRecord(kDevice, u"D:\\Data\\Backup\\Internal\\Docs\\a.app",
                                        u"D:\\Data\\Archive1\\Internal\\Docs\\a.app"));
  auto after = Records().front();
  EXPECT_EQ(after.archiveLevel, 1);
  after.archiveLevel = 0;
  EXPECT_EQ(after.HandsetPath(), before.HandsetPath());
  // The same id shows that the existing row was changed, not deleted and added again.
  EXPECT_EQ(std::tie(after.id, after.fileType, after.fileSize, after.fileDate, after.checkSum, after.devVer),
            std::tie(before.id, before.fileType, before.fileSize, before.fileDate, before.checkSum, before.devVer));
  // The record has left level 0, so a repeated move finds nothing to move and must say so.
  EXPECT_FALSE(catalogue_.MoveFileRecord(kDevice, u"D:\\Data\\Backup\\Internal\\Docs\\a.app",
                                         u"D:\\Data\\Archive1\\Internal\\Docs\\a.app"));
}

TEST_F(BackupCatalogueTest, CopyRecordsTheNewCopyWithTheFactsOfTheOld) {
  ASSERT_TRUE(catalogue_.OpenCatalogue(kFolder, kDevice));
  MakeCopy("Archive1/Internal/Docs/a.app", 10);
  ASSERT_TRUE(catalogue_.AddFileRecord(u"D:\\Data\\Archive1\\Internal\\Docs\\a.app", u"e:\\Docs\\a.app", kDevice,
                                       u"EPOC32.App", 4242, u"3.1"));
  // 77 bytes against the 10 of the archived copy, so the size in the new record shows which file
  // it was read from.
  MakeCopy("Backup/Internal/Docs/a.app", 77);
  ASSERT_TRUE(catalogue_.CopyFileRecord(kDevice, u"D:\\Data\\Archive1\\Internal\\Docs\\a.app",
                                        u"D:\\Data\\Backup\\Internal\\Docs\\a.app"))
      << catalogue_.LastFailure();
  const auto records = Records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].archiveLevel, 1);
  EXPECT_EQ(records[0].fileSize, 10);
  // Drive letter, type, checksum and version are taken from the old record, while level and size
  // belong to the new copy.
  const CatalogueRecord& copy = records[1];
  EXPECT_EQ(copy.archiveLevel, 0);
  EXPECT_EQ(copy.driveLetter, u'e');
  EXPECT_EQ(copy.fileType, u"EPOC32.App");
  EXPECT_EQ(copy.checkSum, 4242);
  EXPECT_EQ(copy.devVer, u"3.1");
  EXPECT_EQ(copy.fileSize, 77);
  // Looked up in a different case from the one recorded, and both levels of the file must be
  // found.
  EXPECT_EQ(HandsetFileHistory(kCatalogueFile, u"E:\\docs\\A.APP").size(), 2u);

  // Nothing is recorded at level 2, so there are no facts to copy: the call fails and adds no
  // record.
  EXPECT_FALSE(catalogue_.CopyFileRecord(kDevice, u"D:\\Data\\Archive2\\Internal\\Docs\\a.app",
                                         u"D:\\Data\\Backup\\Internal\\Docs\\a.app"));
  EXPECT_EQ(Records().size(), 2u);
}

TEST_F(BackupCatalogueTest, RemoveReleasesTheTextsOfTheRecord) {
  ASSERT_TRUE(catalogue_.OpenCatalogue(kFolder, kDevice));
  MakeCopy("Backup/Internal/Docs/a.app", 1);
  ASSERT_TRUE(catalogue_.AddFileRecord(u"D:\\Data\\Backup\\Internal\\Docs\\a.app", u"c:\\Docs\\a.app", kDevice,
                                       u"EPOC32.App", 0, u"v"));
  // The full content is kept so that the failed removal below can be shown to change nothing, the
  // text tables included.
  const auto before = Dump(CatalogueHost());
  EXPECT_FALSE(catalogue_.RemoveFileRecord(kDevice, u"D:\\Data\\Backup\\Internal\\Docs\\never.app"));
  EXPECT_EQ(Dump(CatalogueHost()), before);

  // Spelled docs and A.app although recorded as Docs and a.app: the record is found regardless of
  // case.
  ASSERT_TRUE(catalogue_.RemoveFileRecord(kDevice, u"D:\\Data\\Backup\\Internal\\docs\\A.app"));
  EXPECT_TRUE(Records().empty());
  // The folder text was used by this one record, so it has to go with it and leave no orphaned
  // row.
  EXPECT_EQ(Rows(CatalogueHost(), "SELECT count(*) FROM TFilePath").front(), "0");
}

TEST_F(BackupCatalogueTest, NamesWithQuotesAndPercentSignsAreRecordedLikeAnyOther) {
  ASSERT_TRUE(catalogue_.OpenCatalogue(kFolder, kDevice));
  // Quotes and apostrophes end SQL literals, and percent signs and brackets can act as wildcards
  // in patterns. Here they must be treated as plain characters of the name.
  const std::string names[] = {"say \"hi\".txt", "100% [draft].txt", "it's.txt"};
  for (const std::string& name : names) {
    MakeCopy("Backup/Internal/Docs/" + name, 1);
    const std::u16string n = text::FromUtf8(name);
    ASSERT_TRUE(catalogue_.AddFileRecord(u"D:\\Data\\Backup\\Internal\\Docs\\" + n, u"c:\\Docs\\" + n, kDevice,
                                         u"EPOC32.Text", 0, u"v"));
  }
  // A separate loop, so that all three names are on record before the first lookup and removal. A
  // removal that took more than its own record would make a later lookup miss its one match.
  for (const std::string& name : names) {
    const std::u16string n = text::FromUtf8(name);
    EXPECT_EQ(HandsetFileHistory(kCatalogueFile, u"c:\\Docs\\" + n).size(), 1u) << name;
    EXPECT_TRUE(catalogue_.RemoveFileRecord(kDevice, u"D:\\Data\\Backup\\Internal\\Docs\\" + n)) << name;
  }
  EXPECT_TRUE(Records().empty());
}

}  // namespace
}  // namespace dab::catalogue::test
