// Handset names that the PC cannot keep as they stand: a name holding a lone UTF-16 surrogate is
// refused alone, and two handset files whose names become one PC name (a TAB made a space, bytes
// the handset could not spell made U+FFFD) never share one copy or one record. The rest of the
// handset is backed up, run after run.

#include "engine/fixtures/run_fixture.h"

namespace dab::engine::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

class HandsetNamesTest : public RunFixture {
 protected:
  // A session: connect, scan, run; the problems it reports; cleared.
  LONG BackupReporting(std::vector<Problem>* problems, handset::FaultPlan faults = {}) {
    Connect(std::move(faults));
    EXPECT_EQ(Scan(), 0);
    const LONG result = Run();
    *problems = Problems();
    engine_->ClearSession();
    return result;
  }
  std::map<std::string, Record> ByKey() const {
    std::map<std::string, Record> byKey;
    for (const Record& r : Records()) byKey[r.key] = r;
    return byKey;
  }
};

TEST_F(HandsetNamesTest, ANameWithALoneSurrogateIsRefusedAndTheRestIsBackedUp) {
  HandsetFile("C/ok.txt", "fine");
  HandsetFile("C/Docs/also.txt", "also");
  handset::FaultPlan faults;
  faults.extraEntries.push_back({u"C:\\", std::u16string(u"bad") + char16_t(0xD800) + u".txt", false, 0, 3});
  faults.extraEntries.push_back({u"C:\\Docs", std::u16string(u"x") + char16_t(0xDC01), true});
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    std::vector<Problem> problems;
    EXPECT_EQ(BackupReporting(&problems, faults), 0);
    EXPECT_THAT(problems, UnorderedElementsAre(Problem{4, 123, u"C:\\bad?.txt"}, Problem{4, 123, u"C:\\Docs\\x?"}));
    EXPECT_EQ(PcFile("Backup/Internal/ok.txt"), "fine");
    EXPECT_EQ(PcFile("Backup/Internal/Docs/also.txt"), "also");
    EXPECT_THAT(RecordKeys(), ElementsAre("0:Internal\\Docs\\also.txt", "0:Internal\\ok.txt"));
    EXPECT_TRUE(Journal().empty());
  }
}

TEST_F(HandsetNamesTest, ATabNameNeverTakesTheCopyOfTheSpacedName) {
  // First the TAB name alone: its copy and record have the space.
  HandsetFile("C/a\tb.txt", "tabbed", At(1));
  ASSERT_EQ(Backup(), 0);
  ASSERT_EQ(PcFile("Backup/Internal/a b.txt"), "tabbed");

  // Then the spaced name as well: the copy of that PC name is the spaced file's, whatever order
  // the handset lists them in; the TAB name is refused, and its copy moves up as an older one.
  HandsetFile("C/a b.txt", "spaced", At(2));
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    std::vector<Problem> problems;
    EXPECT_EQ(BackupReporting(&problems), 0);
    EXPECT_THAT(problems, ElementsAre(Problem{4, 183, u"C:\\a?b.txt"}));
    EXPECT_EQ(PcFile("Backup/Internal/a b.txt"), "spaced");
    EXPECT_EQ(PcFile("Archive1/Internal/a b.txt"), "tabbed");
    EXPECT_FALSE(PcExists("Archive2/Internal/a b.txt")) << "no version shifted twice";
    EXPECT_EQ(ByKey()["0:Internal\\a b.txt"].checksum, static_cast<LONG>(Sum("spaced")));
    EXPECT_EQ(ByKey()["1:Internal\\a b.txt"].checksum, static_cast<LONG>(Sum("tabbed")));
    ExpectCatalogueMatchesDisk();
  }
}

TEST_F(HandsetNamesTest, TwoNamesTheHandsetCouldNotSpellAreBothRefused) {
  // Bytes that are not UTF-8 reach the engine as U+FFFD: both names are "x\uFFFD.txt", and a
  // fetch by that name could bring either file's bytes.
  HandsetFile("C/x\xff.txt", "first");
  HandsetFile("C/x\xfe.txt", "second");
  HandsetFile("C/plain.txt", "plain");
  std::vector<Problem> problems;
  EXPECT_EQ(BackupReporting(&problems), 0);
  const std::u16string name = std::u16string(u"C:\\x") + char16_t(0xFFFD) + u".txt";
  EXPECT_THAT(problems, ElementsAre(Problem{4, 183, name}, Problem{4, 183, name}));
  EXPECT_THAT(RecordKeys(), ElementsAre("0:Internal\\plain.txt"));
  ExpectCatalogueMatchesDisk();
}

}  // namespace
}  // namespace dab::engine::testing
