// Small things a new user meets, as a whole process: a mistyped --device is said to be no handset
// known yet (and made none by looking), archive levels end where the catalogue's levels do,
// and registry import says what it did.

#include "app/app_fixture.h"

namespace dab::test {
namespace {

class RoughEdgesTest : public AppTest {};

TEST_F(RoughEdgesTest, AnUnknownDeviceIsSaidSoAndLookingMakesItNone) {
  SetDataPath(data_.string());
  for (int look = 0; look < 2; ++look) {
    const nlohmann::json typo = Json({"--device", "Typo", "config", "show"});
    EXPECT_FALSE(typo.value("known", true)) << typo.dump();
    EXPECT_NE(Run({"--device", "Typo", "config", "show"}).out.find("no handset of this name is known yet"),
              std::string::npos);
  }
  EXPECT_TRUE(Json({"config", "show"}).value("known", false));
}

TEST_F(RoughEdgesTest, ArchiveLevelsEndWhereTheCatalogueLevelsDo) {
  EXPECT_EQ(Run({"config", "set", "archive-levels", "32767"}).exitCode, 0);
  const ProcessResult tooMany = Run({"config", "set", "archive-levels", "32768"});
  EXPECT_EQ(tooMany.exitCode, 2);
  EXPECT_NE(tooMany.err.find("0 to 32767"), std::string::npos) << tooMany.err;
}

TEST_F(RoughEdgesTest, RegistryImportSaysWhatItDid) {
  const fs::path file = scratch_.Path() / "settings.reg";
  ASSERT_EQ(Run({"registry", "export", "--utf8", file.string()}).exitCode, 0);
  const ProcessResult imported = Run({"registry", "import", file.string()});
  EXPECT_EQ(imported.exitCode, 0) << imported.err;
  EXPECT_EQ(imported.out, "imported " + file.string() + " into the registry\n");
}

}  // namespace
}  // namespace dab::test
