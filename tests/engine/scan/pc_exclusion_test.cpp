// The PC's exclusion file beside the running program, read when an engine is made. Its entries
// name a folder no other test uses, since tests of this program may run at the same time.

#include <gmock/gmock.h>

#include "engine/scan/exclusion_files.h"
#include "engine/fixtures/handset_engine_fixture.h"

namespace dab::engine::testing {
namespace {

using ::testing::ElementsAre;

class PcExclusionTest : public HandsetEngineTest {
 protected:
  PcExclusionTest() {
    EXPECT_EQ(files::MapToHost(PcExclusionFilePath(), &file_), 0u);
    std::ofstream(file_, std::ios::binary) << "c:\\zz-pc-exclusions\\private\\\r\n\r\nc:\\zz-pc-exclusions\\x.txt.bak";
  }
  ~PcExclusionTest() override { std::filesystem::remove(file_); }
  std::filesystem::path file_;
};

TEST_F(PcExclusionTest, IsReadBesideTheProgramAndComesFirst) {
  handset_.File("C/system/exclusion_lang.01", "c:\\zz-pc-exclusions\\handset\\");
  const FILETIME t = At(9, 0, 0);
  handset_.File("C/zz-pc-exclusions/private/a.txt", "a", t);
  handset_.File("C/zz-pc-exclusions/handset/b.txt", "b", t);
  handset_.File("C/zz-pc-exclusions/x.txt", "x", t);
  handset_.File("C/zz-pc-exclusions/y.txt", "y", t);
  Connect();
  EXPECT_THAT(state_->ExclusionList.Entries(),
              ElementsAre(u"c:\\zz-pc-exclusions\\private\\", u"", u"c:\\zz-pc-exclusions\\x.txt.bak"));
  EXPECT_EQ(Scan(), 0);
  EXPECT_EQ(state_->ExclusionList.Entries().back(), u"c:\\zz-pc-exclusions\\handset\\");
  std::vector<std::u16string> taken;
  for (const FileEntry& e : state_->CopyList)
    if (e.path.starts_with(u"C:\\zz-pc-exclusions")) taken.push_back(e.path);
  EXPECT_THAT(taken, ElementsAre(u"C:\\zz-pc-exclusions\\y.txt"));
}

}  // namespace
}  // namespace dab::engine::testing
