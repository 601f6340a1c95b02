// The SQLite layer that the registry and the catalogue share.

#include <gtest/gtest.h>

#include <string>

#include "platform/sqlite/database.h"
#include "platform/sqlite/transaction.h"
#include "test_support/temp_home.h"

namespace dab::sqlite {
namespace {

// Exercises the database wrapper on a real file holding one small table, made afresh for each
// test. Insert and Count prepare their own statement on every call, so they work inside and
// outside a transaction and show what was really kept. The tests cover nested transactions,
// statements with the same text in use together, and errors. The database is declared after its
// folder and so is destroyed before it.
class SqliteLayer : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = Database::Open(dir_.path() / "t.db", Database::OpenMode::Create);
    db_.Exec("CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT)");
  }
  std::int64_t Count() {
    Statement count = db_.Prepare("SELECT count(*) FROM t");
    // The -1 for a missing row can never be mistaken for a real count.
    return count.Step() ? count.Int(0) : -1;
  }
  void Insert(const char* value) {
    Statement insert = db_.Prepare("INSERT INTO t (v) VALUES (?)");
    insert.Bind(1, std::string_view(value)).Run();
  }

  test::TempDir dir_;
  Database db_;
};

TEST_F(SqliteLayer, ANestedTransactionRollsBackAloneAndTheOuterOneKeepsItsWork) {
  {
    Transaction outer(db_);
    Insert("kept");
    {
      Transaction inner(db_);
      Insert("dropped");
    }  // no Commit: only the savepoint is undone
    EXPECT_TRUE(db_.InTransaction());
    outer.Commit();
  }
  EXPECT_EQ(Count(), 1);
  {
    // Leaving the scope without Commit rolls the insert back, so the count stays at 1.
    Transaction uncommitted(db_);
    Insert("gone");
  }
  EXPECT_EQ(Count(), 1);
  EXPECT_FALSE(db_.InTransaction());
}

TEST_F(SqliteLayer, TwoBorrowersOfOneStatementTextDoNotShareBindings) {
  Insert("a");
  Insert("b");
  Statement first = db_.Prepare("SELECT v FROM t WHERE v = ?");
  first.Bind(1, std::string_view("a"));
  // The first statement is still alive and bound to "a". If both shared one prepared statement,
  // this second binding would replace it and both would read "b".
  Statement second = db_.Prepare("SELECT v FROM t WHERE v = ?");
  second.Bind(1, std::string_view("b"));
  ASSERT_TRUE(first.Step());
  ASSERT_TRUE(second.Step());
  EXPECT_EQ(first.Text(0), "a");
  EXPECT_EQ(second.Text(0), "b");
}

TEST_F(SqliteLayer, InjectedFailuresAndRealOnesCarryTheirCodes) {
  // The first insert passes and the second fails. The Count afterwards works again and finds one
  // row.
  db_.FailStepAfter(2);
  Insert("one");
  try {
    Insert("two");
    FAIL() << "the second step should fail";
  } catch (const Error& error) {
    EXPECT_EQ(error.primary(), 10);  // SQLITE_IOERR
  }
  EXPECT_EQ(Count(), 1);
  try {
    db_.Exec("INSERT INTO missing VALUES (1)");
    FAIL();
  } catch (const Error& error) {
    EXPECT_NE(std::string(error.what()).find("missing"), std::string::npos) << error.what();
  }
  // ReadWrite mode does not create a file that is absent.
  EXPECT_THROW(Database::Open(dir_.path() / "absent.db", Database::OpenMode::ReadWrite), Error);
}

}  // namespace
}  // namespace dab::sqlite
