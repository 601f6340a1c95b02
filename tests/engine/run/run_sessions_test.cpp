// One session at a time on a data folder: from ScanDevice to ClearSession a session holds it,
// and another session's ScanDevice, RunBackup and retry are refused at once with 33 and change
// nothing.

#include <unistd.h>

#include "engine/fixtures/run_fixture.h"
#include "engine/session/session_report.h"

namespace dab::engine::testing {
namespace {

class RunSessionsTest : public RunFixture {
 protected:
  // A second engine on the same handset and data folder.
  ComPtr<ISimpleBackupProcess> OtherEngine() {
    auto other = ComPtr<ISimpleBackupProcess>::Adopt(CreateEngine());
    LONG result = -1;
    other->Connect(&result, nullptr);
    EXPECT_EQ(result, 0);
    return other;
  }

  // Every file and folder below the data folder with its content.
  std::map<std::string, std::string> DataFolder() const {
    std::map<std::string, std::string> entries;
    for (const auto& item : fs::recursive_directory_iterator(Data())) {
      std::string content;
      if (item.is_regular_file()) {
        std::ifstream in(item.path(), std::ios::binary);
        content.assign(std::istreambuf_iterator<char>(in), {});
      }
      entries[fs::relative(item.path(), Data()).string()] = content;
    }
    return entries;
  }
};

TEST_F(RunSessionsTest, ASecondSessionIsRefusedAndChangesNothing) {
  HandsetFile("C/a.txt", "alpha", At(1));
  ASSERT_EQ(Backup(), 0);
  HandsetFile("C/a.txt", "alpha two", At(2));
  HandsetFile("C/b.txt", "bravo", At(2));
  FailCatalogue(CatalogueOp::kAdd, "b.txt");
  Connect();
  ASSERT_EQ(Scan(), 0);
  ASSERT_EQ(Run(), static_cast<LONG>(ERROR_OPERATION_ABORTED)) << "b.txt's record is kept in the journal";
  HealCatalogue();
  const auto before = DataFolder();
  const auto journal = Journal();
  ASSERT_EQ(journal.size(), 1u);

  ComPtr<ISimpleBackupProcess> other = OtherEngine();
  EngineState& otherState = *EngineStateOf(other.Get());
  LONG result = -1;
  other->ScanDevice(&result, u"C");
  EXPECT_EQ(result, static_cast<LONG>(ERROR_LOCK_VIOLATION));
  EXPECT_EQ(DescribeSession(otherState)["dataFolderHolder"], static_cast<unsigned>(getpid()));
  EXPECT_TRUE(otherState.CopyList.empty());
  EXPECT_TRUE(otherState.ArchiveList.empty());
  other->RunBackup(&result);
  EXPECT_EQ(result, static_cast<LONG>(ERROR_LOCK_VIOLATION)) << "not even the journal is replayed";
  EXPECT_EQ(DataFolder(), before);
  EXPECT_EQ(Journal().size(), 1u);

  // Once the first session ends the data folder is free.
  engine_->ClearSession();
  other->ScanDevice(&result, u"C");
  EXPECT_EQ(result, 0);
  other->RunBackup(&result);
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(Journal().empty());
  ExpectCatalogueMatchesDisk();

  // And the first engine, in turn, is refused while the other holds it.
  EXPECT_EQ(Scan(), static_cast<LONG>(ERROR_LOCK_VIOLATION));
}

}  // namespace
}  // namespace dab::engine::testing
