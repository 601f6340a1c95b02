// Lookup stores: interning texts with reference counts, the empty-value marker, matching
// regardless of letter case, refusals of the database.

#include <gtest/gtest.h>

#include "catalogue/catalogue_fixture.h"
#include "catalogue/lookup_store.h"
#include "platform/sqlite/transaction.h"

namespace dab::catalogue::test {
namespace {

// The catalogue object creates the file, and one shared connection then serves the store, the
// transactions and any second store a test makes. The filename store is the one mostly used to try
// what a lookup store does. RefCount and StoredText query the file by its path instead of asking
// the store, so they show what was really written.
class LookupStoreTest : public CatalogueTest {
 protected:
  void SetUp() override {
    CatalogueTest::SetUp();
    catalogue_ = NewCatalogue();
    connection_ = std::make_shared<CatalogueConnection>(catalogue_->Path());
    store_ = std::make_unique<CFilenameStoreDao>(connection_);
  }

  // A missing row gives "gone", so a deleted text is not confused with one whose count is 0.
  std::string RefCount(LONG id) const {
    auto rows = Rows(CatalogueHost(), "SELECT RefCount FROM TFilename WHERE ID = " + std::to_string(id));
    return rows.empty() ? "gone" : rows.front();
  }
  std::string StoredText(LONG id) const {
    auto rows = Rows(CatalogueHost(), "SELECT Filename FROM TFilename WHERE ID = " + std::to_string(id));
    return rows.empty() ? "gone" : rows.front();
  }

  std::unique_ptr<CBackupCatalogueDao> catalogue_;
  std::shared_ptr<CatalogueConnection> connection_;
  std::unique_ptr<CFilenameStoreDao> store_;
};

TEST_F(LookupStoreTest, AddValueTakesOneReferencePerCallOnOneRow) {
  const LONG id = store_->AddValue(u"a.app");
  EXPECT_GT(id, 0);
  EXPECT_EQ(RefCount(id), "1");
  EXPECT_EQ(store_->AddValue(u"a.app"), id);
  EXPECT_EQ(RefCount(id), "2");
  // Both count calls return the new count, so the sequence runs 1, 2, 3 and back through 2 and 1
  // to 0, where the row is deleted.
  EXPECT_EQ(store_->IncrementRefCount(id), 3);
  EXPECT_EQ(store_->FindValue(u"a.app"), id);

  EXPECT_EQ(store_->DecrementRefCount(id), 2);
  EXPECT_EQ(store_->DecrementRefCount(id), 1);
  EXPECT_EQ(RefCount(id), "1");
  EXPECT_EQ(store_->DecrementRefCount(id), 0);
  EXPECT_EQ(RefCount(id), "gone");
  EXPECT_EQ(store_->FindValue(u"a.app"), 0);
  std::u16string value = u"untouched";
  store_->GetValue(id, value);
  // For a missing row GetValue clears the text; it leaves the text alone only when the file cannot
  // be opened, as the last test shows.
  EXPECT_EQ(value, u"");
}

// Texts read inside a transaction are kept for the next read, but never past the moment they stop
// being true: the row deleted, or made in a savepoint that was rolled back.
TEST_F(LookupStoreTest, TextsKeptInATransactionHoldOnlyWhileTheirRowsDo) {
  const LONG kept = store_->AddValue(u"kept.txt");
  sqlite::Transaction outer(connection_->Get());
  std::u16string value;
  store_->GetValue(kept, value);
  EXPECT_EQ(value, u"kept.txt");
  // The second read is the one that may be answered from the kept text.
  store_->GetValue(kept, value);
  EXPECT_EQ(value, u"kept.txt");
  // The count falls to 0 and the row goes, so the kept text has to go with it, although the
  // transaction is still open.
  EXPECT_EQ(store_->DecrementRefCount(kept), 0);
  value = u"untouched";
  store_->GetValue(kept, value);
  EXPECT_EQ(value, u"");

  LONG made = 0;
  {
    sqlite::Transaction inner(connection_->Get());
    made = store_->AddValue(u"made.txt");
    // Reading inside the savepoint is what gets the text kept; without this read the rollback
    // would have nothing stale to leave behind.
    store_->GetValue(made, value);
    EXPECT_EQ(value, u"made.txt");
  }  // rolled back
  value = u"untouched";
  store_->GetValue(made, value);
  EXPECT_EQ(value, u"");
}

TEST_F(LookupStoreTest, IdsAreNeverGivenOutAgain) {
  const LONG first = store_->AddValue(u"first");
  store_->DecrementRefCount(first);
  const LONG again = store_->AddValue(u"first");
  // The table is empty again at this point. A plain SQLite row ID is the greatest one plus 1 and
  // would repeat the first ID, so the counter must outlive the rows.
  EXPECT_GT(again, first);
  EXPECT_GT(store_->AddValue(u"second"), again);
}

TEST_F(LookupStoreTest, EmptyTextIsStoredAsTheMarker) {
  const LONG id = store_->AddValue(u"");
  EXPECT_EQ(StoredText(id), "-<[.EMPTY.]>-");
  EXPECT_EQ(store_->FindValue(u""), id);
  std::u16string value = u"x";
  store_->GetValue(id, value);
  EXPECT_EQ(value, u"");

  // A stored marker reads back empty, however it got there.
  CFileTypeStoreDao types(connection_);
  // A text equal to the marker therefore cannot be told from an empty one once it is stored.
  const LONG marker = types.AddValue(u"-<[.EMPTY.]>-");
  std::u16string markerValue = u"x";
  types.GetValue(marker, markerValue);
  EXPECT_EQ(markerValue, u"");
}

TEST_F(LookupStoreTest, TextsMatchRegardlessOfCaseAndKeepTheirFirstForm) {
  const LONG id = store_->AddValue(u"ReadMe.TXT");
  EXPECT_EQ(store_->AddValue(u"readme.txt"), id);
  EXPECT_EQ(store_->FindValue(u"README.TXT"), id);
  EXPECT_EQ(RefCount(id), "2");
  EXPECT_EQ(StoredText(id), "ReadMe.TXT");

  const LONG accented = store_->AddValue(u"Ärger.doc");
  // SQLite's own NOCASE folds ASCII letters only, so matching Ä with ä needs more than that.
  // Accents still count: "arger" is another text.
  EXPECT_EQ(store_->FindValue(u"ärger.DOC"), accented);
  EXPECT_NE(store_->FindValue(u"arger.doc"), accented);
}

TEST_F(LookupStoreTest, TextsThatLookLikeSqlAreTextsLikeAnyOther) {
  const std::u16string texts[] = {u"say \"hi\".txt", u"100%.txt", u"%", u"_", u"[a].txt", u"it's.txt",
                                  u"x\" OR \"1\"=\"1", u"a'); DROP TABLE TFilename; --", u"*?.*"};
  std::vector<LONG> ids;
  // All texts are stored before the first look-up, so a "%" or "_" taken as a pattern would have
  // other rows to match by mistake.
  for (const auto& text : texts) ids.push_back(store_->AddValue(text));
  for (std::size_t i = 0; i < std::size(texts); ++i) {
    SCOPED_TRACE(text::ToUtf8Lossy(texts[i]));
    EXPECT_EQ(store_->FindValue(texts[i]), ids[i]);
    EXPECT_EQ(store_->AddValue(texts[i]), ids[i]);
    std::u16string value;
    store_->GetValue(ids[i], value);
    EXPECT_EQ(value, texts[i]);
  }
  // One row per text shows that the second AddValue made no duplicates and that the table is still
  // there.
  EXPECT_EQ(Rows(CatalogueHost(), "SELECT count(*) FROM TFilename").front(), std::to_string(std::size(texts)));
}

TEST_F(LookupStoreTest, TextLengthsAreThoseOfTheColumn) {
  const std::u16string longest(255, u'x');
  EXPECT_GT(store_->AddValue(longest), 0);
  const auto before = Dump(CatalogueHost());
  try {
    store_->AddValue(std::u16string(256, u'y'));
    FAIL() << "a 256-character text was stored";
  } catch (const XFileDetailsE& failure) {
    EXPECT_EQ(failure.m_nCode, XFD_ADD);
    EXPECT_NE(text::ToUtf8Lossy(failure.m_strMessage).find("CHECK constraint failed"), std::string::npos)
        << text::ToUtf8Lossy(failure.m_strMessage);
    EXPECT_EQ(failure.m_strDatabase, u"D:\\Data\\backup\\Phone.mdb");
  }
  EXPECT_EQ(Dump(CatalogueHost()), before);
  EXPECT_GT(store_->AddValue(u"still usable"), 0);
}

TEST_F(LookupStoreTest, TextThatIsNotUtf16IsRefused) {
  // 0xD800 opens a surrogate pair and must be followed by its second half; the letter b is not
  // one.
  const std::u16string unpaired = {u'a', static_cast<char16_t>(0xD800), u'b'};
  try {
    store_->AddValue(unpaired);
    FAIL();
  } catch (const XFileDetailsE& failure) {
    EXPECT_EQ(failure.m_nCode, XFD_ADD);
    EXPECT_FALSE(failure.m_strMessage.empty());
  }
  // Looking up the same text answers 0 and does not throw; only storing it is an error.
  EXPECT_EQ(store_->FindValue(unpaired), 0);
}

TEST_F(LookupStoreTest, CountsOfAnIdThatNoRowHasAreRefusedWithAnEmptyMessage) {
  const auto expectFailure = [](auto operation, LONG code) {
    try {
      operation();
      FAIL() << "no exception";
    } catch (const XFileDetailsE& failure) {
      EXPECT_EQ(failure.m_nCode, code);
      EXPECT_EQ(failure.m_strMessage, u"");
    }
  };
  expectFailure([&] { store_->IncrementRefCount(4711); }, XFD_UPDATE);
  // A failed decrement reports the delete code, not the update code, even though no row was there
  // to delete.
  expectFailure([&] { store_->DecrementRefCount(4711); }, XFD_DELETE);
  EXPECT_GT(store_->AddValue(u"still usable"), 0);
}

TEST_F(LookupStoreTest, ReadsOfAFileThatCannotBeOpenedAnswerNothing) {
  auto missing = std::make_shared<CatalogueConnection>(u"D:\\Data\\backup\\Missing.mdb");
  CDriveIDStoreDao store(missing);
  EXPECT_FALSE(std::filesystem::exists(Host("Data/backup/Missing.mdb")));  // construction opens nothing
  // Reads treat a file that cannot be opened as having no answer, while the write below throws
  // with a message.
  EXPECT_EQ(store.FindValue(u"Internal"), 0);
  std::u16string value = u"as it was";
  store.GetValue(1, value);
  EXPECT_EQ(value, u"as it was");
  try {
    store.AddValue(u"Internal");
    FAIL();
  } catch (const XFileDetailsE& failure) {
    EXPECT_EQ(failure.m_nCode, XFD_ADD);
    EXPECT_FALSE(failure.m_strMessage.empty());
  }
  // A plain sqlite3_open creates a missing file, so the connection must open without that;
  // otherwise a failed write would leave an empty catalogue behind.
  EXPECT_FALSE(std::filesystem::exists(Host("Data/backup/Missing.mdb")));
}

}  // namespace
}  // namespace dab::catalogue::test
