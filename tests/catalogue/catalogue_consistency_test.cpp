// What keeps the catalogue in step with the copies through a crash: one record per copy and
// level, older catalogues mended when they are opened, the records below a path, pending changes
// and groups of operations kept or lost together.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "catalogue/backup_catalogue.h"
#include "catalogue/catalogue_fixture.h"
#include "catalogue/catalogue_listing.h"
#include "catalogue/copy_checksum.h"

namespace dab::catalogue::test {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// Drives a catalogue on a scratch drive D:, then compares the records, lookup rows and reference
// counts left in the SQLite file with what the steps should leave. SetUp makes the folders; a test
// then opens the catalogue, writes small copies, records them with Add and reads the result
// through Keys and References. Tests of older catalogues rework the file by SQL and open it with a
// second object, because mending happens on opening. The folder is spelled "backup" here and
// "Backup" in the copy paths; names match regardless of case, so both are one folder.
constexpr char16_t kFolder[] = u"D:\\Data\\backup";
// The same handset file at two levels: a copy under Backup is recorded as level 0, one under
// Archive1 as level 1.
constexpr char16_t kA[] = u"D:\\Data\\Backup\\Internal\\Docs\\a.txt";
constexpr char16_t kA1[] = u"D:\\Data\\Archive1\\Internal\\Docs\\a.txt";

class CatalogueConsistencyTest : public CatalogueTest {
 protected:
  // The base must run first, as it maps D:. "Backup" has to exist before a catalogue is opened,
  // because CatalogueHost looks for the database there once that folder exists.
  void SetUp() override {
    CatalogueTest::SetUp();
    std::filesystem::create_directories(Host("Data/Backup/Internal/Docs/Sub"));
    std::filesystem::create_directories(Host("Data/Archive1/Internal/Docs"));
    SetDataPath(u"D:\\Data");
  }
  // Replaces the file's bytes without touching its record, so a test can let the two drift apart.
  // The folder must exist already, since the stream creates just the file.
  void Copy(const std::string& belowData, const std::string& bytes) { WriteBytes(Host("Data/" + belowData), bytes); }
  bool Add(std::u16string_view pcPath, LONG checksum = 0, std::u16string_view type = u"EPOC32.Text") {
    return catalogue_.AddFileRecord(pcPath, u"C:\\x", kDevice, type, checksum, u"v");
  }
  // One text per record, in the order the listing gives them: level, folder, name and checksum, as
  // in "0:Docs\a.txt=1".
  std::vector<std::string> Keys() {
    std::vector<std::string> keys;
    for (const CatalogueRecord& r : ListCatalogueRecords(CatalogueFilePath(kFolder, kDevice))) {
      keys.push_back(std::to_string(r.archiveLevel) + ":" + text::ToUtf8Lossy(r.filePath) + "\\" +
                     text::ToUtf8Lossy(r.filename) + "=" + std::to_string(r.checkSum));
    }
    return keys;
  }
  // Joins the counts of a table's rows with commas, which tells sharing from separate rows: "2" is
  // one row used twice, "1,1" two rows used once.
  std::string References(const char* table) {
    return Rows(CatalogueHost(), std::string("SELECT group_concat(RefCount) FROM ") + table).front();
  }

  // Every reference count is the number of records that refer to its row.
  void ExpectCountsOfTheRecords() {
    for (const char* table : {"TFilename", "TBackupLocation", "TDriveID", "TFilePath", "TFileType"}) {
      // The column is named after the table without its T, so TFilePath gives FilePath; the file
      // type is the exception, held in EPOCFileType.
      const std::string column = std::string(table).substr(1);
      // Counts the rows that disagree with the records, so 0 means that the whole table is right.
      EXPECT_EQ(Rows(CatalogueHost(), std::string("SELECT count(*) FROM ") + table +
                                          " t WHERE RefCount <> (SELECT count(*) FROM TFileDetails d WHERE d." +
                                          (column == "FileType" ? "EPOCFileType" : column) + " = t.ID)")
                    .front(),
                "0")
          << table;
    }
  }

  // Starts closed; a test has to call OpenCatalogue before it uses it.
  CBackupCatalogue catalogue_;
};

TEST_F(CatalogueConsistencyTest, RecordingACopyAgainReplacesItsRecord) {
  ASSERT_TRUE(catalogue_.OpenCatalogue(kFolder, kDevice));
  Copy("Backup/Internal/Docs/a.txt", "one");
  ASSERT_TRUE(Add(kA, 1));
  Copy("Backup/Internal/Docs/a.txt", "second");
  // Another letter case is still the same copy, so this replaces the record instead of adding one.
  // The spelling stored first stays, as the next check shows.
  ASSERT_TRUE(Add(u"D:\\Data\\Backup\\Internal\\DOCS\\A.TXT", 2)) << catalogue_.LastFailure();
  EXPECT_THAT(Keys(), ElementsAre("0:Docs\\a.txt=2"));
  EXPECT_EQ(References("TFilename"), "1") << "the replaced record gave its references back";
  // The size comes from the file at the time of Add: 3 bytes for "one", now 6 for "second".
  EXPECT_EQ(ListCatalogueRecords(CatalogueFilePath(kFolder, kDevice)).front().fileSize, 6);

  // A record moved to a level replaces the one its copy had there.
  Copy("Archive1/Internal/Docs/a.txt", "older");
  ASSERT_TRUE(Add(kA1, 7));
  // Level 1 already has a record with checksum 7. The one moved there, with checksum 2, takes its
  // place, so one record and one reference to the name are left.
  ASSERT_TRUE(catalogue_.MoveFileRecord(kDevice, kA, kA1));
  EXPECT_THAT(Keys(), ElementsAre("1:Docs\\a.txt=2"));
  EXPECT_EQ(References("TFilename"), "1");
}

TEST_F(CatalogueConsistencyTest, AnOlderCatalogueWithTwoRecordsOfOneCopyOpensAndKeepsTheFirst) {
  {
    ASSERT_TRUE(catalogue_.OpenCatalogue(kFolder, kDevice));
    Copy("Backup/Internal/Docs/a.txt", "one");
    ASSERT_TRUE(Add(kA, 1));
  }
  // As an earlier version left it: the key not unique, a second record of the same copy (in
  // another letter case), and no table of pending changes.
  Exec(CatalogueHost(),
       "DROP TABLE TPendingChange; DROP INDEX TFileDetails_Key; "
       "CREATE INDEX TFileDetails_Key ON TFileDetails (DriveID, FilePath, Filename, ArchiveLevel); "
       "INSERT INTO TFileDetails (Filename, BackupLocation, DriveLetter, DriveID, FilePath, FileDate, ArchiveLevel, "
       "FileSize, EPOCFileType, CheckSum, DevVer) SELECT Filename, BackupLocation, DriveLetter, DriveID, FilePath, "
       "FileDate, ArchiveLevel, FileSize, EPOCFileType, 99, DevVer FROM TFileDetails; "
       "UPDATE TFilename SET RefCount = RefCount + 1; UPDATE TBackupLocation SET RefCount = RefCount + 1; "
       "UPDATE TDriveID SET RefCount = RefCount + 1; UPDATE TFilePath SET RefCount = RefCount + 1; "
       "UPDATE TFileType SET RefCount = RefCount + 1");
  // Makes sure the damage is in place before the mending is judged. The added row shares the
  // lookup rows of the first, which is why the SQL raised their counts from 1 to 2.
  ASSERT_THAT(Keys(), ElementsAre("0:Docs\\a.txt=1", "0:Docs\\a.txt=99"));

  CBackupCatalogue reopened;
  ASSERT_TRUE(reopened.OpenCatalogue(kFolder, kDevice)) << reopened.LastFailure();
  // The two records differ in their checksum alone; size and date were copied. The first one, with
  // checksum 1, stays.
  EXPECT_EQ(reopened.RemovedDuplicates(), 1);
  EXPECT_THAT(Keys(), ElementsAre("0:Docs\\a.txt=1"));
  for (const char* table : {"TFilename", "TBackupLocation", "TDriveID", "TFilePath", "TFileType"}) {
    // Removing the duplicate has to give back its references too, so 2 goes down to 1 in each
    // table.
    EXPECT_EQ(References(table), "1") << table;
  }
  // The mended index must be unique again, or a second record of one copy could be stored later.
  EXPECT_EQ(Rows(CatalogueHost(), "SELECT \"unique\" FROM pragma_index_list('TFileDetails') WHERE name = "
                                  "'TFileDetails_Key'").front(),
            "1");
  // A value here means that the dropped table of pending changes was made again and can be read.
  EXPECT_TRUE(reopened.PendingChanges().has_value());
  CBackupCatalogue again;
  ASSERT_TRUE(again.OpenCatalogue(kFolder, kDevice));
  // Mending is done once: the next opening finds nothing to remove.
  EXPECT_EQ(again.RemovedDuplicates(), 0);
}

TEST_F(CatalogueConsistencyTest, OfTwoRecordsOfOneCopyTheOneThatTellsTheCopyStays) {
  constexpr char16_t kB[] = u"D:\\Data\\Backup\\Internal\\Docs\\b.txt";
  constexpr char16_t kB1[] = u"D:\\Data\\Archive1\\Internal\\Docs\\b.txt";
  // Real checksums of the bytes are needed here, since for b.txt nothing else tells which record
  // belongs to the copy.
  const auto sum = [](std::string_view bytes) {
    RecordChecksum checksum;
    checksum.Add({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
    return checksum.RecordValue();
  };
  {
    // For a.txt the sizes differ, 11 bytes against 12. "bee one" and "bee two" are both 7 bytes
    // long, so size cannot decide for b.txt.
    ASSERT_TRUE(catalogue_.OpenCatalogue(kFolder, kDevice));
    // Level 1 holds the first versions; Backup the second, which will take their place.
    Copy("Archive1/Internal/Docs/a.txt", "version one");
    ASSERT_TRUE(Add(kA1, sum("version one")));
    Copy("Archive1/Internal/Docs/b.txt", "bee one");
    ASSERT_TRUE(Add(kB1, sum("bee one")));
    Copy("Backup/Internal/Docs/a.txt", "version two!");
    ASSERT_TRUE(Add(kA, sum("version two!")));
    Copy("Backup/Internal/Docs/b.txt", "bee two");
    ASSERT_TRUE(Add(kB, sum("bee two")));
  }
  // As an earlier version left a shift with one level whose removal of the top level's record
  // was refused: the old record stays, the copy below takes the place of the old copy (the same
  // size and time for b.txt, only the bytes differ), and its record is moved up beside the old.
  Exec(CatalogueHost(),
       "DROP INDEX TFileDetails_Key; "
       "CREATE INDEX TFileDetails_Key ON TFileDetails (DriveID, FilePath, Filename, ArchiveLevel); "
       "UPDATE TFileDetails SET ArchiveLevel = 1 WHERE ArchiveLevel = 0");
  // Taken before the rename, which puts the newer file with its own time at this path. Setting the
  // old time back makes the outdated record agree in size and time, so that just the checksum
  // speaks against it.
  const auto when = std::filesystem::last_write_time(Host("Data/Archive1/Internal/Docs/b.txt"));
  std::filesystem::rename(Host("Data/Backup/Internal/Docs/a.txt"), Host("Data/Archive1/Internal/Docs/a.txt"));
  std::filesystem::rename(Host("Data/Backup/Internal/Docs/b.txt"), Host("Data/Archive1/Internal/Docs/b.txt"));
  std::filesystem::last_write_time(Host("Data/Archive1/Internal/Docs/b.txt"), when);
  // Two files with two records each, now all at level 1.
  ASSERT_EQ(Keys().size(), 4u);

  CBackupCatalogue reopened;
  ASSERT_TRUE(reopened.OpenCatalogue(kFolder, kDevice)) << reopened.LastFailure();
  EXPECT_EQ(reopened.RemovedDuplicates(), 2);
  // The later records win here although they were added second, so a record that fits the copy
  // goes before the order of the rows.
  EXPECT_THAT(Keys(), UnorderedElementsAre("1:Docs\\a.txt=" + std::to_string(sum("version two!")),
                                           "1:Docs\\b.txt=" + std::to_string(sum("bee two"))));
  EXPECT_EQ(reopened.FileRecordState(kDevice, kA1, nullptr), CBackupCatalogue::RecordState::kMatchesCopy);
  ExpectCountsOfTheRecords();
}

TEST_F(CatalogueConsistencyTest, TheRecordOfACopyIsComparedWithTheCopy) {
  ASSERT_TRUE(catalogue_.OpenCatalogue(kFolder, kDevice));
  CBackupCatalogue::RecordFacts facts;
  using State = CBackupCatalogue::RecordState;
  // Without a record the answer is kNone, which differs from the kRefused that a closed catalogue
  // gives further down.
  EXPECT_EQ(catalogue_.FileRecordState(kDevice, kA, &facts), State::kNone);
  Copy("Backup/Internal/Docs/a.txt", "one");
  ASSERT_TRUE(catalogue_.AddFileRecord(kA, u"E:\\Docs\\a.txt", kDevice, u"EPOC32.Text", 42, u"3.0"));
  // 42 is an arbitrary number, not computed from the bytes, and the record still matches: the
  // state does not rest on the checksum here.
  EXPECT_EQ(catalogue_.FileRecordState(kDevice, kA, &facts), State::kMatchesCopy);
  EXPECT_EQ(facts.handsetPath, u"E:\\Docs\\a.txt");
  EXPECT_EQ(facts.fileType, u"EPOC32.Text");
  EXPECT_EQ(facts.versionText, u"3.0");
  EXPECT_EQ(facts.checksum, 42);
  EXPECT_EQ(facts.fileSize, 3);
  Copy("Backup/Internal/Docs/a.txt", "longer");
  // The record still says 3 bytes while the copy now has 6. The facts may be left out by passing
  // nullptr.
  EXPECT_EQ(catalogue_.FileRecordState(kDevice, kA, nullptr), State::kDiffersFromCopy);

  CBackupCatalogue closed;
  // A caller must be able to tell "could not look" from "no record", or it might treat a recorded
  // copy as unknown.
  EXPECT_EQ(closed.FileRecordState(kDevice, kA, nullptr), State::kRefused);
}

TEST_F(CatalogueConsistencyTest, RecordsAtOrBelowAPathStayInsideItsTreeAndLevel) {
  ASSERT_TRUE(catalogue_.OpenCatalogue(kFolder, kDevice));
  // The paths surround Docs with near misses: Docsx shares its first letters, d.txt lies beside
  // it, and the Archive1 path is the same file at another level. No copies are written, as a
  // record can be added without one.
  for (const char16_t* path : {u"D:\\Data\\Backup\\Internal\\Docs", u"D:\\Data\\Backup\\Internal\\Docs\\a.txt",
                               u"D:\\Data\\Backup\\Internal\\Docs\\Sub\\b.txt", u"D:\\Data\\Backup\\Internal\\Docsx",
                               u"D:\\Data\\Backup\\Internal\\Docsx\\c.txt", u"D:\\Data\\Backup\\Internal\\d.txt",
                               u"D:\\Data\\Archive1\\Internal\\Docs\\a.txt"}) {
    ASSERT_TRUE(Add(path)) << catalogue_.LastFailure();
  }
  std::vector<std::u16string> paths;
  // Asked for in another letter case, the answer keeps the stored spelling. A plain comparison of
  // the path's beginning would also bring in Docsx and its c.txt.
  ASSERT_TRUE(catalogue_.RecordsAtOrBelow(kDevice, u"D:\\Data\\Backup\\Internal\\docs", &paths));
  EXPECT_THAT(paths, UnorderedElementsAre(u"D:\\Data\\Backup\\Internal\\Docs", u"D:\\Data\\Backup\\Internal\\Docs\\a.txt",
                                          u"D:\\Data\\Backup\\Internal\\Docs\\Sub\\b.txt"));
  // Sub has no record of its own, so just the file below it is returned. The list from the call
  // before is replaced, not extended.
  ASSERT_TRUE(catalogue_.RecordsAtOrBelow(kDevice, u"D:\\Data\\Backup\\Internal\\Docs\\Sub", &paths));
  EXPECT_THAT(paths, ElementsAre(u"D:\\Data\\Backup\\Internal\\Docs\\Sub\\b.txt"));
  ASSERT_TRUE(catalogue_.RecordsAtOrBelow(kDevice, u"D:\\Data\\Backup\\Internal\\d.txt", &paths));
  EXPECT_THAT(paths, ElementsAre(u"D:\\Data\\Backup\\Internal\\d.txt"));
  // A drive folder without records is a success with an empty list, not a failure.
  ASSERT_TRUE(catalogue_.RecordsAtOrBelow(kDevice, u"D:\\Data\\Backup\\Card\\Docs", &paths));
  EXPECT_TRUE(paths.empty());
}

TEST_F(CatalogueConsistencyTest, PendingChangesStayUntilTheyAreCleared) {
  ASSERT_TRUE(catalogue_.OpenCatalogue(kFolder, kDevice));
  PendingChange change;
  change.action = 1;
  change.pcPath = kA;
  change.handsetPath = u"C:\\Docs\\a.txt";
  change.fileType = u"EPOC32.Text";
  change.fileSize = 3;
  change.fileTime = 1234567;
  // 4294967295 does not fit a signed 32-bit number; narrowed on the way to the file or back, it
  // would return as -1.
  change.checksum = 0xFFFFFFFFll;
  const LONG first = catalogue_.NotePendingChange(change);
  change.action = 3;
  change.step = 3;
  const LONG second = catalogue_.NotePendingChange(change);
  ASSERT_GT(first, 0);
  // Later notes get higher ids, and PendingChanges returns them in that order, as the checks by
  // index below rely on.
  ASSERT_GT(second, first);
  ASSERT_TRUE(catalogue_.SetPendingStep(second, 2));
  // This id was never given out. Setting a step on an unknown change fails, whereas clearing one
  // that is gone succeeds.
  EXPECT_FALSE(catalogue_.SetPendingStep(second + 1, 2));

  CBackupCatalogue next;  // as the next run sees them
  ASSERT_TRUE(next.OpenCatalogue(kFolder, kDevice));
  auto pending = next.PendingChanges();
  ASSERT_TRUE(pending);
  ASSERT_EQ(pending->size(), 2u);
  EXPECT_EQ((*pending)[0].id, first);
  EXPECT_EQ((*pending)[0].handsetPath, u"C:\\Docs\\a.txt");
  EXPECT_EQ((*pending)[0].versionText, u"");
  EXPECT_EQ((*pending)[0].fileTime, 1234567);
  EXPECT_EQ((*pending)[0].checksum, 0xFFFFFFFFll);
  // The change was noted with step 3; 2 shows that the later update reached the file.
  EXPECT_EQ((*pending)[1].step, 2);
  ASSERT_TRUE(next.ClearPendingChange(first));
  ASSERT_TRUE(next.ClearPendingChange(first));  // gone already: nothing to do
  EXPECT_EQ(next.PendingChanges()->size(), 1u);
}

TEST_F(CatalogueConsistencyTest, AGroupIsKeptWholeOrNotAtAll) {
  ASSERT_TRUE(catalogue_.OpenCatalogue(kFolder, kDevice));
  Copy("Backup/Internal/Docs/a.txt", "one");
  PendingChange change;
  change.action = 1;
  change.pcPath = kA;
  const LONG id = catalogue_.NotePendingChange(change);

  ASSERT_TRUE(catalogue_.BeginGroup());
  ASSERT_TRUE(Add(kA, 1));
  ASSERT_TRUE(catalogue_.BeginGroup());  // an inner group is kept only with the outer one
  ASSERT_TRUE(catalogue_.ClearPendingChange(id));
  ASSERT_TRUE(catalogue_.CommitGroup());
  // This drops the outer group, and with it the inner one that was already committed: the record
  // is gone and the cleared change is pending again.
  catalogue_.AbandonGroup();
  EXPECT_TRUE(Keys().empty());
  EXPECT_EQ(catalogue_.PendingChanges()->size(), 1u);

  ASSERT_TRUE(catalogue_.BeginGroup());
  ASSERT_TRUE(Add(kA, 1));
  // There is no such record, so the removal is refused. It must undo just itself, as the group
  // still has to commit the record added before it.
  EXPECT_FALSE(catalogue_.RemoveFileRecord(kDevice, u"D:\\Data\\Backup\\Internal\\Docs\\never.txt"));
  // Recording the copy and clearing its pending change belong in one group, so that a crash cannot
  // keep one without the other.
  ASSERT_TRUE(catalogue_.ClearPendingChange(id));
  ASSERT_TRUE(catalogue_.CommitGroup()) << catalogue_.LastFailure();
  EXPECT_THAT(Keys(), ElementsAre("0:Docs\\a.txt=1")) << "a refused operation in a group leaves the others";
  EXPECT_TRUE(catalogue_.PendingChanges()->empty());
  // Both groups are closed by now, and a commit without an open group is refused.
  EXPECT_FALSE(catalogue_.CommitGroup());
}


// Inside a group the reference counts of the lookup rows wait for the outermost commit; what an
// inner group or a refused operation took back must not be written with it.
TEST_F(CatalogueConsistencyTest, AGroupWritesTheReferenceCountsOfWhatItKeepsWithItsCommit) {
  ASSERT_TRUE(catalogue_.OpenCatalogue(kFolder, kDevice));
  for (const char* name : {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"}) Copy(std::string("Backup/Internal/Docs/") + name, name);
  Copy("Backup/Internal/Docs/Sub/s.txt", "s");
  const auto doc = [](std::u16string_view name) { return u"D:\\Data\\Backup\\Internal\\Docs\\" + std::u16string(name); };
  const auto sub = [](std::u16string_view name) { return u"D:\\Data\\Backup\\Internal\\Docs\\Sub\\" + std::u16string(name); };
  ASSERT_TRUE(Add(doc(u"a.txt")));
  ASSERT_TRUE(Add(doc(u"b.txt")));
  // Counts for folder, drive and type, in this order. a.txt and b.txt share all three rows, hence
  // 2/2/2.
  const std::string before = References("TFilePath") + "/" + References("TDriveID") + "/" + References("TFileType");
  ASSERT_EQ(before, "2/2/2");

  ASSERT_TRUE(catalogue_.BeginGroup());
  ASSERT_TRUE(Add(doc(u"c.txt")));
  ASSERT_TRUE(catalogue_.BeginGroup());  // dropped: its records and references go
  ASSERT_TRUE(Add(doc(u"d.txt")));
  // Taking away a record from before the group matters here: abandoning has to bring back both the
  // record and its references.
  ASSERT_TRUE(catalogue_.RemoveFileRecord(kDevice, doc(u"a.txt")));
  ASSERT_TRUE(Add(sub(u"s.txt"), 0, u"EPOC32.Sheet"));
  catalogue_.AbandonGroup();
  // Refused once it has taken its references (the version text does not fit its column).
  EXPECT_FALSE(catalogue_.AddFileRecord(doc(u"e.txt"), u"C:\\x", kDevice, u"EPOC32.Text", 0, std::u16string(40, u'v')));
  ASSERT_TRUE(catalogue_.BeginGroup());  // kept with the outer group
  ASSERT_TRUE(Add(doc(u"d.txt")));
  // Of the kept steps, c.txt and d.txt add a reference each and b.txt gives one back: 2 + 2 - 1
  // makes the 3 expected after the commit.
  ASSERT_TRUE(catalogue_.RemoveFileRecord(kDevice, doc(u"b.txt")));
  ASSERT_TRUE(catalogue_.CommitGroup());
  // A folder met first in this group and released again by all its records goes at once.
  ASSERT_TRUE(Add(sub(u"s.txt"), 0, u"EPOC32.Sheet"));
  ASSERT_TRUE(Add(sub(u"S.TXT"), 0, u"EPOC32.Sheet"));  // the same copy: its record is replaced
  // The Sub folder and the Sheet type were new and have no records left. Had their rows stayed,
  // the lists below would show a further count beside the 3.
  ASSERT_TRUE(catalogue_.RemoveFileRecord(kDevice, sub(u"s.txt")));
  // Rows opens the file with a connection of its own, so it sees committed data and not the open
  // group.
  EXPECT_EQ(References("TFilePath") + "/" + References("TDriveID") + "/" + References("TFileType"), before)
      << "nothing is written before the group commits";
  ASSERT_TRUE(catalogue_.CommitGroup()) << catalogue_.LastFailure();

  EXPECT_THAT(Keys(), ElementsAre("0:Docs\\a.txt=0", "0:Docs\\c.txt=0", "0:Docs\\d.txt=0"));
  EXPECT_EQ(References("TFilePath") + "/" + References("TDriveID") + "/" + References("TFileType"), "3/3/3");
  // One row each for a.txt, c.txt and d.txt; the names b.txt, e.txt and s.txt must leave no row
  // behind.
  EXPECT_EQ(References("TFilename"), "1,1,1");
  ExpectCountsOfTheRecords();
}

TEST_F(CatalogueConsistencyTest, RecordingACopyAgainReleasesOnlyTheTextsItNoLongerHas) {
  ASSERT_TRUE(catalogue_.OpenCatalogue(kFolder, kDevice));
  Copy("Backup/Internal/Docs/a.txt", "a");
  Copy("Backup/Internal/Docs/b.txt", "b");
  const std::u16string b = u"D:\\Data\\Backup\\Internal\\Docs\\b.txt";
  // The same steps run with counts written at once and with counts held back until the commit;
  // both ways must end alike.
  for (const bool grouped : {false, true}) {
    SCOPED_TRACE(grouped ? "in a group" : "alone");
    ASSERT_TRUE(Add(kA, 1, u"EPOC32.Text"));
    ASSERT_TRUE(Add(b, 2, u"EPOC32.Text"));
    if (grouped) {
      ASSERT_TRUE(catalogue_.BeginGroup());
    }
    // EPOC32.Text falls from 2 to 1 and EPOC32.Sheet starts at 1. Folder, drive and name must be
    // neither released nor counted twice.
    ASSERT_TRUE(Add(kA, 3, u"EPOC32.Sheet"));  // its type changes, the other texts stay
    ASSERT_TRUE(Add(kA, 4, u"EPOC32.Sheet"));  // nothing changes but the checksum
    // EPOC32.Text falls from 1 to 0 here, so its row is deleted and the list below has just Sheet
    // and App.
    ASSERT_TRUE(Add(b, 5, u"EPOC32.App"));     // the last record of EPOC32.Text goes
    if (grouped) {
      ASSERT_TRUE(catalogue_.CommitGroup());
    }
    EXPECT_THAT(Keys(), ElementsAre("0:Docs\\a.txt=4", "0:Docs\\b.txt=5"));
    EXPECT_EQ(Rows(CatalogueHost(), "SELECT group_concat(FileType || '=' || RefCount) FROM TFileType").front(),
              "EPOC32.Sheet=1,EPOC32.App=1");
    // One folder row used by both files, and a name row for each.
    EXPECT_EQ(References("TFilePath") + "/" + References("TFilename"), "2/1,1");
    ExpectCountsOfTheRecords();
    ASSERT_TRUE(catalogue_.RemoveFileRecord(kDevice, kA));
    ASSERT_TRUE(catalogue_.RemoveFileRecord(kDevice, b));
    // Rows without references are deleted, not kept at 0. This also gives the grouped pass the
    // same empty tables to start from.
    EXPECT_EQ(Rows(CatalogueHost(), "SELECT count(*) FROM TFileType").front(), "0");
  }
}

}  // namespace
}  // namespace dab::catalogue::test
