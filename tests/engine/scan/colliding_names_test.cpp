// Two entries of one handset folder whose names become one PC name. The name the PC path mapping
// keeps as it stands keeps its PC name whatever the listing's order; of two names the mapping
// changes, the first listed keeps it; a name listed twice can be told apart from neither, so
// every entry of it is refused. The refused ones are problems (183), never fetched.

#include <gmock/gmock.h>

#include "engine/fixtures/handset_engine_fixture.h"

namespace dab::engine::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::UnorderedElementsAreArray;

struct Collision {
  const char* name;
  std::vector<std::pair<std::u16string, bool>> listed;  // names in listing order, and whether a folder
  std::vector<std::u16string> taken;                      // handset paths fetched or walked into
  std::vector<std::u16string> refused;                    // as the problems show them
};

void PrintTo(const Collision& c, std::ostream* out) { *out << c.name; }

class CollidingNamesScanTest : public HandsetEngineTest, public ::testing::WithParamInterface<Collision> {};

TEST_P(CollidingNamesScanTest, OneEntryKeepsThePcNameAndTheOthersAreRefused) {
  const Collision& c = GetParam();
  handset_.Folder("C");
  handset::FaultPlan faults;
  for (const auto& [name, folder] : c.listed) faults.extraEntries.push_back({u"C:\\", name, folder, 0, 1});
  Connect(faults);
  EXPECT_EQ(Scan(), 0);
  std::vector<std::u16string> taken, refused;
  for (const FileEntry& entry : state_->CopyList) {
    (entry.refusedByScan ? refused : taken).push_back(entry.path);
    if (entry.refusedByScan) {
      EXPECT_EQ(entry.problemCode, 183u) << text::ToUtf8Lossy(entry.path);
    }
  }
  for (const FileEntry& entry : state_->HandsetEmptyFolders) taken.push_back(entry.path);
  EXPECT_THAT(taken, UnorderedElementsAreArray(c.taken));
  EXPECT_THAT(refused, UnorderedElementsAreArray(c.refused));
}

const std::u16string kFffd(1, char16_t(0xFFFD));

INSTANTIATE_TEST_SUITE_P(
    Names, CollidingNamesScanTest,
    ::testing::Values(
        Collision{"SpacedNameListedFirst", {{u"a b", false}, {u"a\tb", false}}, {u"C:\\a b"}, {u"C:\\a?b"}},
        Collision{"SpacedNameListedLast", {{u"a\tb", false}, {u"a b", false}}, {u"C:\\a b"}, {u"C:\\a?b"}},
        Collision{"SpacedFolderAfterTabFile", {{u"a\tb", false}, {u"A B", true}}, {u"C:\\A B"}, {u"C:\\a?b"}},
        Collision{"TwoTabSpellings", {{u"x\ty z", false}, {u"x y\tz", false}}, {u"C:\\x\ty z"}, {u"C:\\x y?z"}},
        Collision{"OneNameListedTwice",
                  {{u"n" + kFffd, false}, {u"n" + kFffd, false}, {u"n", false}},
                  {u"C:\\n"},
                  {u"C:\\n" + kFffd, u"C:\\n" + kFffd}}),
    [](const ::testing::TestParamInfo<Collision>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace dab::engine::testing
