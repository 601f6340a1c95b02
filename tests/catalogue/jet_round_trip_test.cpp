// Catalogues written on Windows, read for real: a catalogue of this system written as a Jet 3
// file comes back through libmdb exactly as it was (every row, every count, the ID counters), and
// a damaged Jet file is refused within bounds and left as it is.

#include <gtest/gtest.h>

#include <tuple>

#include "catalogue/backup_catalogue.h"
#include "catalogue/catalogue_fixture.h"
#include "catalogue/catalogue_listing.h"
#include "catalogue/jet_catalogue_reader.h"
#include "catalogue/jet_migration.h"
#include "catalogue/mdb_tools.h"
#include "test_support/jet3/catalogue_jet.h"

namespace dab::catalogue::test {
namespace {

// Two damaged Jet files, one that keeps libmdb busy without end and one that makes it crash. The
// tests that open a catalogue work on a copy in the backup folder, so the fixtures stay as they
// are.
const std::filesystem::path kSpinning = DABACKUP_CATALOGUE_FIXTURES "/jet3/spinning.mdb";
const std::filesystem::path kCrashing = DABACKUP_CATALOGUE_FIXTURES "/jet3/crashing.mdb";

std::u16string Number(int value) { return text::U16(std::to_string(value)); }

class JetRoundTrip : public CatalogueTest {
 protected:
  // A catalogue with what a Windows catalogue holds: 300 records (over many pages) at several
  // levels, names of up to 255 characters and with letters of code page 1252, an empty file type,
  // records without a version text, and removed records, so the IDs have gaps and the counters
  // stand above the greatest ID.
  void FillCatalogue() {
    auto dao = NewCatalogue();
    // No two records may name the same copy, or fewer than 300 rows would result. Names repeat
    // after 247 steps, but 247 is odd, so the repeat falls on the other drive: 3 and 250 are both
    // "filexxx.dat", the first on Internal, the second on MemoryCard. The longest name, at 246,
    // has 4 + 246 + 4 = 254 characters.
    for (int i = 0; i < 300; ++i) {
      std::u16string name = u"file" + std::u16string(i % 247, u'x') + u".dat";
      if (i % 9 == 0) name = u"R\u00e9sum\u00e9 " + Number(i) + u".doc";
      const std::u16string folder = i % 4 == 0 ? u"" : u"Documents\\Sub " + Number(i % 6);
      const std::u16string type = i % 10 == 0 ? u"" : u"EPOC32.Type" + Number(i % 3);
      dao->AddFile({name, u"D:\\Data", i % 2 ? u"Internal" : u"MemoryCard", folder, type},
                   static_cast<std::int16_t>(i % 4), i % 2 ? u'C' : u'D', i * 1000 - 5, 45000.25 + i, i * 31 - 4000,
                   i % 7 == 0 ? u"" : u"1.00(045)\n");
    }
    // Record 299, the last one added: 299 % 247 = 52, 299 % 6 = 5 and 299 % 4 = 3 give its name,
    // folder and level. Removing it is what leaves the ID counter above the greatest ID. The
    // location and type are passed empty, as the copy is found without them.
    dao->RemoveFile({u"file" + std::u16string(299 % 247, u'x') + u".dat", u"", u"Internal", u"Documents\\Sub 5", u""},
                    3);
    // Record 3, which leaves a gap near the start. Record 250 still uses its name, so that name's
    // row stays with one reference fewer.
    dao->RemoveFile({u"file" + std::u16string(3, u'x') + u".dat", u"", u"Internal", u"Documents\\Sub 3", u""}, 3);
  }
};

TEST_F(JetRoundTrip, ACatalogueWrittenAsJetComesBackExactlyThroughLibmdb) {
  FillCatalogue();
  const std::vector<std::string> before = Dump(CatalogueHost());
  // Guards the comparison at the end: two nearly empty dumps would be equal too.
  ASSERT_GT(before.size(), 300u);
  dab::test::jet3::ConvertCatalogueToJet(CatalogueHost());
  ASSERT_TRUE(IsJetDatabase(u"D:\\Data\\backup\\Phone.mdb"));
  // A second reader, independent of the catalogue's own, checks the written file; where MdbExport
  // gives no result, this check is skipped.
  if (auto csv = MdbExport(CatalogueHost(), "TFileDetails")) {
    std::size_t records = 0;  // lines that start with an ID (a version text holds a line end)
    // The search starts at the end of the heading line, so the headings are not counted. After the
    // line end inside a version text comes its closing quote, not a digit, so that line is not
    // counted either.
    for (std::size_t at = csv->find('\n'); at != std::string::npos; at = csv->find('\n', at + 1))
      records += at + 1 < csv->size() && std::isdigit(static_cast<unsigned char>((*csv)[at + 1])) ? 1 : 0;
    EXPECT_EQ(records, 298u) << "mdbtools reads every record";
  }

  // Read as it stands, without changing it.
  const std::string jetBytes = ReadBytes(CatalogueHost());
  const auto listed = ListCatalogueRecords(u"D:\\Data\\backup\\Phone.mdb");
  EXPECT_EQ(listed.size(), 298u);
  EXPECT_EQ(ReadBytes(CatalogueHost()), jetBytes);

  CBackupCatalogueDao dao(u"D:\\Data\\backup", kDevice);
  // Called without a reader function, so the rows come from the real file through libmdb.
  MigrateJetCatalogue(dao);
  EXPECT_EQ(Dump(CatalogueHost()), before);
  EXPECT_EQ(ListCatalogueRecords(u"D:\\Data\\backup\\Phone.mdb").size(), listed.size());
  // The bytes taken before the listing serve twice: the listing must not have changed the file,
  // and the migration must keep it byte for byte under the new name.
  EXPECT_EQ(ReadBytes(Host("Data/backup/Phone.jet.mdb")), jetBytes);
}

// A listing of the texts that name the copies gives every record with all else it gives, only
// without the backup location and the software version, from a catalogue of either kind.
TEST_F(JetRoundTrip, AListingOfCopiesLeavesOutTheLocationAndTheVersionOnly) {
  FillCatalogue();
  const auto expectCopiesOnly = [](std::vector<CatalogueRecord> all, const std::vector<CatalogueRecord>& copies) {
    // The loop below indexes both lists by one counter, so their sizes must agree first. A failed
    // ASSERT leaves only this lambda, and the test goes on after the call.
    ASSERT_EQ(all.size(), 298u);
    ASSERT_EQ(copies.size(), all.size());
    // Record 1 is looked at because record 0 was stored without a version (0 % 7 == 0) and could
    // not show that the full listing gives one.
    EXPECT_EQ(all[1].backupLocation, u"D:\\Data");
    EXPECT_EQ(all[1].devVer, u"1.00(045)\n");
    for (std::size_t i = 0; i < all.size(); ++i) {
      EXPECT_TRUE(copies[i].backupLocation.empty());
      EXPECT_TRUE(copies[i].devVer.empty());
      const auto fields = [](const CatalogueRecord& r) {
        // Holds each field that both listings must share; a field added to CatalogueRecord is
        // compared only once it is added here.
        return std::make_tuple(r.id, r.filename, r.driveId, r.filePath, r.fileType, r.archiveLevel, r.driveLetter,
                               r.fileSize, r.fileDate, r.checkSum);
      };
      EXPECT_EQ(fields(copies[i]), fields(all[i]));
    }
  };
  const std::u16string file = u"D:\\Data\\backup\\Phone.mdb";
  expectCopiesOnly(ListCatalogueRecords(file), ListCatalogueRecords(file, std::nullopt, RecordTexts::kCopies));
  // Level 2 holds the records with i % 4 == 2, 75 of them, as both removed ones were at level 3.
  // The count must not depend on the choice of texts, nor on the kind of file further down.
  const auto level2 = ListCatalogueRecords(file, std::int16_t{2}, RecordTexts::kCopies);
  EXPECT_EQ(level2.size(), ListCatalogueRecords(file, std::int16_t{2}).size());
  dab::test::jet3::ConvertCatalogueToJet(CatalogueHost());
  ASSERT_TRUE(IsJetDatabase(file));
  expectCopiesOnly(ListCatalogueRecords(file), ListCatalogueRecords(file, std::nullopt, RecordTexts::kCopies));
  EXPECT_EQ(ListCatalogueRecords(file, std::int16_t{2}, RecordTexts::kCopies).size(), level2.size());
}

TEST_F(JetRoundTrip, TwoRecordsForOneCopyInAWindowsCatalogueBecomeOne) {
  // A Windows catalogue has no key over the copy, so it may record one copy twice; the first
  // record stays, the other gives back its references.
  auto tables = dab::test::jet3::EmptyCatalogueTables();
  // Name, drive, folder and level are the same in each record, which makes them one copy; only the
  // ID, the type and the size differ.
  const auto record = [](std::int64_t id, std::int64_t type, std::int64_t size) {
    return dab::test::jet3::Row{id,       std::int64_t{1}, std::int64_t{1}, std::int64_t{'C'}, std::int64_t{1},
                                std::int64_t{1}, 45000.5, std::int64_t{0}, size, type, std::int64_t{7},
                                std::u16string(u"v")};
  };
  // The IDs are out of order on purpose: the record that stays is the one with the lowest ID, 3,
  // and not the first in the file, 5.
  tables[0].rows = {record(5, 1, 10), record(3, 2, 20), record(9, 1, 30)};
  tables[1].rows = {{std::int64_t{1}, std::u16string(u"D:\\Data"), std::int64_t{3}}};
  tables[2].rows = {{std::int64_t{1}, std::u16string(u"Internal"), std::int64_t{3}}};
  tables[3].rows = {{std::int64_t{1}, std::u16string(u"a.txt"), std::int64_t{3}}};
  tables[4].rows = {{std::int64_t{1}, std::u16string(u"Documents"), std::int64_t{3}}};
  tables[5].rows = {{std::int64_t{1}, std::u16string(u"Text"), std::int64_t{2}},
                    {std::int64_t{2}, std::u16string(u"Word"), std::int64_t{1}}};
  std::filesystem::create_directories(Host("Data/backup"));
  WriteBytes(CatalogueHost(), dab::test::jet3::WriteJet3Database(tables));
  CBackupCatalogueDao dao(u"D:\\Data\\backup", kDevice);
  MigrateJetCatalogue(dao);
  EXPECT_EQ(Rows(CatalogueHost(), "SELECT ID, FileSize FROM TFileDetails"), (std::vector<std::string>{"3|20"}));
  // Records 5 and 9 give back both references to type 1, which falls from 2 to 0 and loses its
  // row. Type 2 keeps its single reference, and the shared name falls from 3 to 1.
  EXPECT_EQ(Rows(CatalogueHost(), "SELECT ID, FileType, RefCount FROM TFileType ORDER BY ID"),
            (std::vector<std::string>{"2|Word|1"}));
  EXPECT_EQ(Rows(CatalogueHost(), "SELECT RefCount FROM TFilename"), (std::vector<std::string>{"1"}));
}

TEST_F(JetRoundTrip, AJetFileThatMakesLibmdbSpinIsRefusedWithinSecondsAndLeftInPlace) {
  std::filesystem::create_directories(Host("Data/backup"));
  std::filesystem::copy_file(kSpinning, CatalogueHost());
  const std::string bytes = ReadBytes(CatalogueHost());
  const auto start = std::chrono::steady_clock::now();
  CBackupCatalogue catalogue;
  EXPECT_FALSE(catalogue.OpenCatalogue(u"D:\\Data\\backup", kDevice));
  // A read without a bound would hang here, so the time is checked as well as the refusal.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_NE(catalogue.LastFailure().find("Jet database"), std::string::npos) << catalogue.LastFailure();
  EXPECT_NE(catalogue.LastFailure().find("reading it"), std::string::npos) << catalogue.LastFailure();
  EXPECT_NE(catalogue.LastFailure().find("left as it is"), std::string::npos) << catalogue.LastFailure();
  EXPECT_EQ(ReadBytes(CatalogueHost()), bytes);
  // A refused file must not be left under the name for kept Jet files either, since a file of that
  // name stops a later migration.
  EXPECT_FALSE(std::filesystem::exists(Host("Data/backup/Phone.jet.mdb")));
}

TEST_F(JetRoundTrip, AJetFileThatMakesLibmdbCrashIsRefusedAndLeftInPlace) {
  std::filesystem::create_directories(Host("Data/backup"));
  std::filesystem::copy_file(kCrashing, CatalogueHost());
  const std::string bytes = ReadBytes(CatalogueHost());
  // The crash has to arrive as an exception that names the signal, while the test's own process
  // lives on. The same file is then opened the way a user's catalogue is.
  try {
    ReadJetCatalogue(CatalogueHost());
    ADD_FAILURE() << "read";
  } catch (const JetError& error) {
    EXPECT_NE(std::string(error.what()).find("crashed (signal 11)"), std::string::npos) << error.what();
  }
  CBackupCatalogue catalogue;
  EXPECT_FALSE(catalogue.OpenCatalogue(u"D:\\Data\\backup", kDevice));
  EXPECT_NE(catalogue.LastFailure().find("left as it is"), std::string::npos) << catalogue.LastFailure();
  EXPECT_EQ(ReadBytes(CatalogueHost()), bytes);
  EXPECT_FALSE(std::filesystem::exists(Host("Data/backup/Phone.jet.mdb")));
}

TEST_F(JetRoundTrip, DamagedAndForeignFilesAreRefusedWithWhatIsWrong) {
  FillCatalogue();
  dab::test::jet3::ConvertCatalogueToJet(CatalogueHost());
  const std::string jet = ReadBytes(CatalogueHost());
  struct Case {
    const char* what;
    std::string bytes;
    const char* said;
  };
  // A Jet 3 page has 2048 bytes. The first case keeps the header page alone. The second rounds
  // half the size down to whole pages, so that pages are missing but none is cut; the third cuts
  // the last page itself. Each must be told apart by its message.
  const std::vector<Case> cases = {
      {"cut after its header page", jet.substr(0, 2048), "table list"},
      {"cut in its data", jet.substr(0, jet.size() / 2 / 2048 * 2048), "rows, of which"},
      {"cut inside a page", jet.substr(0, jet.size() - 100), "cut short"},
      {"a Jet file of something else", ReadBytes(DABACKUP_CATALOGUE_FIXTURES "/jet3/testV1997.mdb"),
       "the table TFilename is missing"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WriteBytes(CatalogueHost(), c.bytes);
    try {
      ReadJetCatalogue(CatalogueHost());
      // Records the failure without leaving the test, so the remaining cases still run.
      ADD_FAILURE() << "read";
    } catch (const JetError& error) {
      EXPECT_NE(std::string(error.what()).find(c.said), std::string::npos) << error.what();
    }
    EXPECT_EQ(ReadBytes(CatalogueHost()), c.bytes);
  }
}

TEST_F(JetRoundTrip, ReadingWithinTightLimitsNamesTheLimitThatStoppedIt) {
  std::filesystem::create_directories(Host("Data/backup"));
  process::Limits limits = JetReadLimits(0);
  // With its usual limits the read could be stopped by its messages or its memory first, and the
  // error would name that limit instead of the time.
  limits.errorBytes = limits.memoryBytes = std::size_t{1} << 40;  // only time stops it
  limits.time = std::chrono::seconds(1);
  try {
    ReadJetCatalogue(kSpinning, limits);
    ADD_FAILURE() << "read";
  } catch (const JetError& error) {
    const std::string why = error.what();
    EXPECT_NE(why.find("did not finish within 1 seconds"), std::string::npos) << why;
    EXPECT_NE(why.find("libmdb:"), std::string::npos) << "its first words are kept: " << why;
  }
}

}  // namespace
}  // namespace dab::catalogue::test
