// Files queued for deletion in the background are all gone once Finish returns, and a file that
// could not be deleted is reported.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/run/background_deletes.h"
#include "platform/files/pc_files.h"
#include "test_support/temp_home.h"

namespace dab::engine {
namespace {

namespace fs = std::filesystem;

class BackgroundDeletesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(home_.root() / "d" / "Archive3");
    ASSERT_EQ(files::SetDriveMapping(u'D', home_.root() / "d"), 0u);
  }
  // Makes `count` files and gives their PC paths.
  std::vector<std::u16string> Files(const std::string& stem, int count) {
    std::vector<std::u16string> paths;
    for (int i = 0; i < count; ++i) {
      const std::string name = stem + std::to_string(i);
      std::ofstream(home_.root() / "d" / "Archive3" / name) << name;
      paths.push_back(u"D:\\Archive3\\" + std::u16string(name.begin(), name.end()));
    }
    return paths;
  }
  std::size_t Left() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(home_.root() / "d" / "Archive3"),
                                                  fs::directory_iterator{}));
  }

  test::TempHome home_;
};

TEST_F(BackgroundDeletesTest, EveryQueuedFileIsGoneOnceFinished) {
  BackgroundDeletes deletes;
  EXPECT_TRUE(deletes.Finish()) << "nothing queued, nothing to wait for";
  deletes.Add(Files("a", 40));
  deletes.Add(Files("b", 40));
  EXPECT_TRUE(deletes.Finish());
  EXPECT_EQ(Left(), 0u);
  // It serves again after a Finish.
  deletes.Add(Files("c", 3));
  EXPECT_TRUE(deletes.Finish());
  EXPECT_EQ(Left(), 0u);
}

TEST_F(BackgroundDeletesTest, AFileThatCannotBeDeletedIsReportedAndTheOthersGo) {
  BackgroundDeletes deletes;
  std::vector<std::u16string> paths = Files("a", 5);
  paths.insert(paths.begin() + 2, u"D:\\Archive3\\missing");
  deletes.Add(std::move(paths));
  EXPECT_FALSE(deletes.Finish());
  EXPECT_EQ(Left(), 0u);
}

}  // namespace
}  // namespace dab::engine
