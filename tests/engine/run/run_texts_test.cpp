// Texts a handset sends that are longer than their catalogue column keeps are stored cut to it,
// so that they never stop a backup.

#include "engine/fixtures/run_fixture.h"

namespace dab::engine::testing {
namespace {

class RunTextsTest : public RunFixture {};

TEST_F(RunTextsTest, AnOverlongVersionLineAndFileTypeAreCutToTheirColumns) {
  const std::string version(43, 'v');
  const std::string type = std::string(254, 't') + "\xF0\x9F\x93\x84" + std::string(45, 'u');  // 300 units
  HandsetFile("Z/System/Data/version.txt", version + "\r\nsecond line\r\n", At(1));
  handset_.Manifest("[types]\ntxt = EPOC32.Text\n[entry C:\\Letter.doc]\ntype = " + type + "\n");
  HandsetFile("C/a.txt", "alpha", At(1));
  HandsetFile("C/Letter.doc", "dear", At(1));

  ASSERT_EQ(Backup(), 0);
  const std::vector<Record> records = Records();
  ASSERT_EQ(records.size(), 2u);
  for (const Record& r : records) {
    SCOPED_TRACE(r.key);
    EXPECT_EQ(r.version, std::string(32, 'v'));
    EXPECT_NE(r.checksum, -1) << "recorded by the run itself, not by a replayed journal";
  }
  EXPECT_EQ(records[0].key, "0:Internal\\Letter.doc");
  EXPECT_EQ(records[0].type, std::string(254, 't')) << "cut before the character that does not fit whole";
  EXPECT_EQ(records[0].checksum, static_cast<LONG>(Sum("dear")));
  EXPECT_EQ(records[1].type, "EPOC32.Text");
  EXPECT_TRUE(Journal().empty());
  ExpectCatalogueMatchesDisk();
}

}  // namespace
}  // namespace dab::engine::testing
