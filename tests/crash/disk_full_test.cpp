// A full disk: the data folder on a small tmpfs (where the test may mount one; skipped
// otherwise). The backup that runs out of space fails cleanly: it says which files it could not
// back up or archive, loses no copy and leaves nothing half-written; once space is freed the
// next backup completes.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/mount.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "app/exit_codes.h"
#include "app/run_dabackup.h"
#include "crash/check/data_folder_check.h"

namespace dab::crashtest {
namespace {

using ::testing::IsEmpty;

class SmallDisk {
 public:
  SmallDisk(const fs::path& folder, const std::string& size) : folder_(folder) {
    fs::create_directories(folder);
    mounted_ = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  ~SmallDisk() {
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
  }
  bool Mounted() const { return mounted_; }
  bool Grow(const std::string& size) {
    return ::mount("tmpfs", folder_.c_str(), "tmpfs", MS_REMOUNT, ("size=" + size).c_str()) == 0;
  }

 private:
  fs::path folder_;
  bool mounted_ = false;
};

class DiskFullTest : public ::testing::Test {
 protected:
  void SetUp() override {
    place_.home = scratch_.Path() / "home";
    place_.handset = scratch_.Path() / "handset";
    place_.data = scratch_.Path() / "disk" / "data";
    place_.device = "Full";
    place_.levels = 3;
    disk_ = std::make_unique<SmallDisk>(scratch_.Path() / "disk", "2600k");
    if (!disk_->Mounted()) GTEST_SKIP() << "no tmpfs can be mounted here (it needs the right to mount)";
    fs::create_directories(place_.home);
    const std::pair<std::string, std::string> settings[] = {
        {"device", place_.device}, {"data-path", place_.data.string()}, {"archive-levels", "3"}};
    for (const auto& [setting, value] : settings) {
      ASSERT_EQ(test::RunDabackup(place_.home, {"config", "set", setting, value}).exitCode, 0);
    }
  }
  void File(const std::string& path, const std::string& content, int minute) {
    WriteHandsetFile(place_, path, content, minute);
  }
  test::ProcessResult Backup() {
    return test::RunDabackup(place_.home,
                             {"backup", "--handset", place_.handset.string(), "--drives", "C", "--json", "--quiet"});
  }
  static std::string Bytes(char c, std::size_t n, int version) { return std::to_string(version) + std::string(n, c); }

  test::TempHome scratch_;
  std::unique_ptr<SmallDisk> disk_;
  Place place_;
};

TEST_F(DiskFullTest, ARunOutOfSpaceFailsCleanlyAndTheNextOneCompletes) {
  constexpr std::size_t kLarge = 200'000;
  for (int i = 0; i < 4; ++i) File("Large/f" + std::to_string(i) + ".bin", Bytes('a' + i, kLarge, 1), 0);
  for (int i = 0; i < 20; ++i) File("Small/s" + std::to_string(i) + ".txt", Bytes('s', 100, 1), 0);
  const test::ProcessResult initial = Backup();
  ASSERT_EQ(initial.exitCode, 0) << initial.out << initial.err;
  const Snapshot first = TakeSnapshot(place_);
  ASSERT_THAT(CheckInvariants(place_, first), IsEmpty());

  // Every file changes, and more arrive: the archive copies and the new copies need more room
  // than the disk has.
  for (int i = 0; i < 4; ++i) File("Large/f" + std::to_string(i) + ".bin", Bytes('a' + i, kLarge, 2), 10);
  for (int i = 4; i < 10; ++i) File("Large/f" + std::to_string(i) + ".bin", Bytes('a' + i, kLarge, 2), 10);
  for (int i = 0; i < 20; ++i) File("Small/s" + std::to_string(i) + ".txt", Bytes('s', 120, 2), 10);

  const test::ProcessResult full = Backup();
  const nlohmann::json report = nlohmann::json::parse(full.out, nullptr, false);
  ASSERT_FALSE(report.is_discarded()) << full.out << full.err;
  // Some files could not be backed up or archived (the disk is full, 112), or the catalogue
  // could not record what was done (4313, kept in the journal): the run says so.
  EXPECT_TRUE(full.exitCode == app::kExitPartial || full.exitCode == app::kExitFailed) << full.out << full.err;
  if (full.exitCode == app::kExitPartial) {
    EXPECT_FALSE(report["problems"].empty());
    for (const auto& problem : report["problems"]) EXPECT_EQ(problem["code"], 112) << problem;
  }

  // Nothing was lost and nothing half-written is left: each first version is still there.
  const Snapshot after = TakeSnapshot(place_);
  EXPECT_THAT(after.temporaries, IsEmpty());
  for (const auto& [key, entry] : first.levels.at(0)) {
    if (entry.folder) continue;
    bool kept = false;
    const std::string bytes = ReadBytes(entry.host);
    for (int level = 0; level <= place_.levels; ++level) kept = kept || CopyBytes(after, level, key) == bytes;
    EXPECT_TRUE(kept) << key << " lost";
  }

  ASSERT_TRUE(disk_->Grow("64m"));
  const test::ProcessResult next = Backup();
  EXPECT_EQ(next.exitCode, app::kExitSuccess) << next.out << next.err;
  const Snapshot done = TakeSnapshot(place_);
  EXPECT_THAT(CheckInvariants(place_, done), IsEmpty());
  for (int i = 0; i < 4; ++i) {
    const std::string key = "internal/large/f" + std::to_string(i) + ".bin";
    EXPECT_EQ(CopyBytes(done, 0, key), Bytes('a' + i, kLarge, 2)) << key;
    EXPECT_EQ(CopyBytes(done, 1, key), Bytes('a' + i, kLarge, 1)) << key;
    EXPECT_EQ(CopyBytes(done, 2, key), std::nullopt) << key << ": no version twice";
  }
}

// Fills the disk with one file until the disk refuses more; true when it did.
bool FillDisk(const fs::path& file) {
  std::FILE* out = std::fopen(file.c_str(), "wb");
  if (out == nullptr) return false;
  const std::string block(4096, 'f');
  while (std::fwrite(block.data(), 1, block.size(), out) == block.size() && std::fflush(out) == 0) {
  }
  std::fclose(out);
  return true;
}

TEST_F(DiskFullTest, ACatalogueWithoutRoomNamesTheFullDiskAndTheNextRunCompletes) {
  for (int i = 0; i < 10; ++i) File("Small/s" + std::to_string(i) + ".txt", Bytes('s', 100, 1), 0);
  ASSERT_EQ(Backup().exitCode, 0);
  for (int i = 0; i < 10; ++i) File("Small/s" + std::to_string(i) + ".txt", Bytes('s', 100, 2), 10);
  const fs::path filler = place_.data.parent_path() / "filler";
  ASSERT_TRUE(FillDisk(filler));

  const test::ProcessResult full = Backup();
  EXPECT_EQ(full.exitCode, app::kExitFailed) << full.out << full.err;
  EXPECT_THAT(full.err, ::testing::HasSubstr("is full (112)")) << "the disk is named, not a cancel";
  EXPECT_THAT(full.err, ::testing::Not(::testing::HasSubstr("(995)")));
  const Snapshot after = TakeSnapshot(place_);
  EXPECT_THAT(after.temporaries, IsEmpty());
  for (int i = 0; i < 10; ++i) {
    const std::string key = "internal/small/s" + std::to_string(i) + ".txt";
    EXPECT_TRUE(CopyBytes(after, 0, key) == Bytes('s', 100, 1) || CopyBytes(after, 1, key) == Bytes('s', 100, 1))
        << key << ": the first version is kept";
  }

  fs::remove(filler);
  const test::ProcessResult next = Backup();
  EXPECT_EQ(next.exitCode, app::kExitSuccess) << next.out << next.err;
  const Snapshot done = TakeSnapshot(place_);
  EXPECT_THAT(CheckInvariants(place_, done), IsEmpty());
  for (int i = 0; i < 10; ++i) {
    const std::string key = "internal/small/s" + std::to_string(i) + ".txt";
    EXPECT_EQ(CopyBytes(done, 0, key), Bytes('s', 100, 2)) << key;
    EXPECT_EQ(CopyBytes(done, 1, key), Bytes('s', 100, 1)) << key;
  }
}

}  // namespace
}  // namespace dab::crashtest
