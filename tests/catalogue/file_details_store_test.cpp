// The file-details store: rows stored and read back unchanged, partial updates, look-ups by key,
// and the database's refusal of values that do not fit their columns.

#include <gtest/gtest.h>

#include "catalogue/catalogue_fixture.h"
#include "catalogue/file_details_store.h"

namespace dab::catalogue::test {
namespace {

// Every test starts from a new catalogue and a store that has its own connection to the same file.
// Writes go through the store. Results are read back through Get, or past the store with Rows and
// Dump on the file's host path, so a mistake made alike in writing and reading still shows.
class FileDetailsStoreTest : public CatalogueTest {
 protected:
  void SetUp() override {
    CatalogueTest::SetUp();
    catalogue_ = NewCatalogue();
    store_ = std::make_unique<CFileDetailsStoreDao>(std::make_shared<CatalogueConnection>(catalogue_->Path()));
  }

  // The starting values are ones no test stores and reads back, so a field that GetDetails left
  // untouched can be told from one it read as zero or empty.
  struct Read {
    FileDetailRefs refs{-1, -1, -1, -1, -1};
    std::int16_t level = -1;
    char16_t letter = u'?';
    LONG size = -1;
    double date = -1.0;
    LONG checksum = -1;
    std::u16string version = u"unset";
  };
  Read Get(LONG id) {
    Read r;
    store_->GetDetails(id, r.refs, r.level, r.letter, r.size, r.date, r.checksum, r.version);
    return r;
  }

  std::unique_ptr<CBackupCatalogueDao> catalogue_;
  std::unique_ptr<CFileDetailsStoreDao> store_;
};

constexpr FileDetailRefs kRefs = {11, 12, 13, 14, 15};
// The whole part counts days from 1899-12-30; the fraction times 86400 is 45000.5 seconds, or
// 12:30:00.5. It has no exact binary form, so a detour through rounded text would show in the
// comparison of bytes.
constexpr double kDate = 45291.52083912037;  // 2023-12-31 12:30:00.5

TEST_F(FileDetailsStoreTest, RowsComeBackAsTheyWereStored) {
  const LONG id = store_->AddDetails(kRefs, 2, u'c', 123456, kDate, -559038737, u"1.00(045)");
  EXPECT_GT(id, 0);
  const Read r = Get(id);
  EXPECT_EQ(r.refs, kRefs);
  EXPECT_EQ(r.level, 2);
  EXPECT_EQ(r.letter, u'c');
  EXPECT_EQ(r.size, 123456);
  EXPECT_EQ(std::memcmp(&r.date, &kDate, sizeof kDate), 0);  // bit for bit
  EXPECT_EQ(r.checksum, -559038737);
  EXPECT_EQ(r.version, u"1.00(045)");

  // An empty version text is kept as no value and reads back empty.
  const LONG unversioned = store_->AddDetails(kRefs, 0, u'd', 0, 0.0, 0, u"");
  EXPECT_EQ(Get(unversioned).version, u"");
  // Get returns an empty text for both NULL and '', so only the column itself can show which of
  // them was stored.
  EXPECT_EQ(Rows(CatalogueHost(), "SELECT DevVer FROM TFileDetails WHERE ID = " + std::to_string(unversioned)).front(),
            "NULL");
}

TEST_F(FileDetailsStoreTest, ReadingOrDeletingAnIdThatNoRowHasChangesNothing) {
  const Read r = Get(4711);
  EXPECT_EQ(r.refs, (FileDetailRefs{-1, -1, -1, -1, -1}));
  EXPECT_EQ(r.level, -1);
  EXPECT_EQ(r.version, u"unset");
  store_->AddDetails(kRefs, 0, u'c', 1, kDate, 1, u"v");
  // A row is stored first, so a delete that ignored its ID would change the dump.
  const auto before = Dump(CatalogueHost());
  store_->DeleteDetails(4711);
  EXPECT_EQ(Dump(CatalogueHost()), before);
}

TEST_F(FileDetailsStoreTest, UpdateWithZerosChangesOnlyTheArchiveLevel) {
  const LONG id = store_->AddDetails(kRefs, 1, u'c', 500, kDate, 77, u"v1");
  // A zero reference, letter, size or date means "keep what is stored", while the level is written
  // whatever its value. It follows that a stored size cannot be set back to 0 by this call.
  store_->UpdateDetails(id, FileDetailRefs{}, 3, 0, 0, 0.0);
  Read r = Get(id);
  EXPECT_EQ(r.level, 3);
  EXPECT_EQ(r.refs, kRefs);
  EXPECT_EQ(r.letter, u'c');
  EXPECT_EQ(r.size, 500);
  EXPECT_EQ(r.date, kDate);

  store_->UpdateDetails(id, FileDetailRefs{}, 0, 0, 0, 0.0);  // level 0 is written too
  EXPECT_EQ(Get(id).level, 0);

  // Each reference is decided by itself: 21 and 24 replace the first and fourth, and the three
  // zeros keep 12, 13 and 15.
  store_->UpdateDetails(id, FileDetailRefs{21, 0, 0, 24, 0}, 1, u'e', 900, 1.5);
  r = Get(id);
  EXPECT_EQ(r.refs, (FileDetailRefs{21, 12, 13, 24, 15}));
  EXPECT_EQ(r.letter, u'e');
  EXPECT_EQ(r.size, 900);
  EXPECT_EQ(r.date, 1.5);
  EXPECT_EQ(r.checksum, 77);  // never changed after the add
  EXPECT_EQ(r.version, u"v1");
}

TEST_F(FileDetailsStoreTest, UpdateOfIdZeroOrOfAMissingRowIsRefused) {
  for (LONG id : {0, 4711}) {
    try {
      store_->UpdateDetails(id, FileDetailRefs{}, 1, 0, 0, 0.0);
      FAIL() << id;
    } catch (const XFileDetailsE& failure) {
      EXPECT_EQ(failure.m_nCode, XFD_UPDATE);
      // The empty message marks a row that was not there; a refusal by the database carries its
      // text, as the column tests below expect.
      EXPECT_EQ(failure.m_strMessage, u"");
    }
  }
}

TEST_F(FileDetailsStoreTest, FindDetailsTellsArchiveLevelsApart) {
  const LONG level0 = store_->AddDetails(kRefs, 0, u'c', 1, kDate, 1, u"v");
  const LONG level1 = store_->AddDetails(kRefs, 1, u'c', 1, kDate, 1, u"v");
  EXPECT_NE(level0, level1);
  // The key is made of the first, third and fourth references (11, 13, 14) and the level. The
  // second and fifth, 12 and 15, play no part in it.
  EXPECT_EQ(store_->FindDetails(11, 13, 14, 0), level0);
  EXPECT_EQ(store_->FindDetails(11, 13, 14, 1), level1);

  EXPECT_EQ(store_->FindDetails(11, 13, 0, 0), 0);  // a key ID of 0: no query, no error
  EXPECT_EQ(store_->FindDetails(0, 13, 14, 0), 0);
  try {
    // A complete key without a row throws, unlike a key with a zero ID, which answers 0. Callers
    // have to handle both outcomes.
    store_->FindDetails(11, 13, 14, 2);
    FAIL();
  } catch (const XFileDetailsE& failure) {
    EXPECT_EQ(failure.m_nCode, XFD_FIND);
    EXPECT_EQ(failure.m_strMessage, u"");
  }
  // One row per copy and level: a second row with the key is refused.
  EXPECT_THROW(store_->AddDetails(kRefs, 0, u'c', 2, kDate, 2, u"w"), XFileDetailsE);
  EXPECT_EQ(store_->FindDetails(11, 13, 14, 0), level0);
}

TEST_F(FileDetailsStoreTest, KeyLookUpsUseTheKeyIndex) {
  const auto plan = Rows(CatalogueHost(),
                         "EXPLAIN QUERY PLAN SELECT ID FROM TFileDetails WHERE DriveID = 1 AND FilePath = 2 AND "
                         "Filename = 3 AND ArchiveLevel = 0 ORDER BY ID LIMIT 1");
  ASSERT_FALSE(plan.empty());
  // SQLite says COVERING when the index alone holds every column the query needs, so the table's
  // rows are not read at all.
  EXPECT_NE(plan.front().find("USING COVERING INDEX TFileDetails_Key"), std::string::npos) << plan.front();
}

struct Refusal {
  const char* what;
  FileDetailRefs refs;
  std::int16_t level;
  LONG size;
  std::u16string version;
  bool accepted;
};

TEST_F(FileDetailsStoreTest, ValuesThatDoNotFitTheirColumnAreRefused) {
  // Each limit is tried on its last good value and the first bad one. The version texts use levels
  // 1 and 2, and the update below uses level 0, because these rows share kRefs: on one level the
  // key would refuse them before their values were put to the test.
  const Refusal cases[] = {
      {"drive ID 32767", {1, 1, 32767, 1, 1}, 0, 0, u"v", true},
      {"drive ID 32768", {1, 1, 32768, 1, 1}, 0, 0, u"v", false},
      {"drive ID -32768", {1, 1, -32768, 1, 1}, 0, 0, u"v", true},
      {"drive ID -32769", {1, 1, -32769, 1, 1}, 0, 0, u"v", false},
      {"version text of 32", kRefs, 1, 0, std::u16string(32, u'v'), true},
      {"version text of 33", kRefs, 2, 0, std::u16string(33, u'v'), false},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.what);
    const auto before = Dump(CatalogueHost());
    try {
      store_->AddDetails(c.refs, c.level, u'c', c.size, kDate, 0, c.version);
      EXPECT_TRUE(c.accepted);
    } catch (const XFileDetailsE& failure) {
      EXPECT_FALSE(c.accepted);
      EXPECT_EQ(failure.m_nCode, XFD_ADD);
      EXPECT_NE(text::ToUtf8Lossy(failure.m_strMessage).find("CHECK constraint failed"), std::string::npos);
      EXPECT_EQ(Dump(CatalogueHost()), before);
    }
  }
  const LONG id = store_->AddDetails(kRefs, 0, u'c', 0, kDate, 0, u"v");
  try {
    // Only the drive ID is non-zero, so 40000, above 32767, is the one value that can be refused
    // here.
    store_->UpdateDetails(id, FileDetailRefs{0, 0, 40000, 0, 0}, 0, 0, 0, 0.0);
    FAIL();
  } catch (const XFileDetailsE& failure) {
    EXPECT_EQ(failure.m_nCode, XFD_UPDATE);
    EXPECT_FALSE(failure.m_strMessage.empty());
  }
  EXPECT_EQ(Get(id).refs, kRefs);
}

TEST_F(FileDetailsStoreTest, TheDatabaseRefusesWhatTheColumnTypesDoNotAllow) {
  // Another program writing the file directly meets the same rules.
  const std::string insert = "INSERT INTO TFileDetails (Filename, DriveLetter, ArchiveLevel, FileSize, DevVer) VALUES ";
  // Each list breaks one rule: a number one past 32 bits, numbers one past either end of 16 bits,
  // a text in a number column, and an empty version, which the store itself would write as NULL.
  for (const char* values : {"(2147483648, 0, 0, 0, 'v')", "(1, 32768, 0, 0, 'v')", "(1, 0, -32769, 0, 'v')",
                             "(1, 0, 0, 'big', 'v')", "(1, 0, 0, 0, '')"}) {
    SCOPED_TRACE(values);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(CatalogueHost().string().c_str(), &db), SQLITE_OK);
    EXPECT_NE(sqlite3_exec(db, (insert + values).c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
}

}  // namespace
}  // namespace dab::catalogue::test
