// cutfs through a real mount: what each crash state keeps of files and folders written, synced,
// renamed and removed, the cut after a number of operations, and SQLite in WAL mode on it.
// Skipped where /dev/fuse cannot be opened or a mount cannot be made.

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "power/harness/cut_mount.h"

namespace dab::powertest {
namespace {

std::optional<std::string> Read(const fs::path& file) {
  if (!fs::is_regular_file(file)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteBaseline(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// Writes `text` to `file` (made, or emptied with `flags` O_TRUNC), and syncs it when asked.
void Write(const fs::path& file, const std::string& text, bool sync, int flags = O_CREAT) {
  const int fd = ::open(file.c_str(), O_WRONLY | flags, 0644);
  ASSERT_GE(fd, 0) << file;
  ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  if (sync) {
    ASSERT_EQ(::fsync(fd), 0);
  }
  ::close(fd);
}

void Append(const fs::path& file, const std::string& text) { Write(file, text, false, O_APPEND); }

void SyncFolder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::fsync(fd), 0);
  ::close(fd);
}

class CutFsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const auto why = FuseUnavailable()) GTEST_SKIP() << *why;
    char pattern[] = "/tmp/cutfs-test-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    work_ = pattern;
    mount_.emplace(MountPlace{CUTFS_BINARY, work_ / "backing", work_ / "mnt", work_ / "store", work_ / "out",
                              work_ / "cutfs.log"});
    fs::create_directories(work_ / "backing");
    // Where /dev/fuse opens but mounting is not allowed (a container without the right), skip.
    if (const auto why = mount_->Mount()) GTEST_SKIP() << *why;
    mount_->Unmount();
  }

  void TearDown() override {
    mount_.reset();
    std::error_code ignored;
    if (!work_.empty()) fs::remove_all(work_, ignored);
  }

  void Mount() {
    const auto why = mount_->Mount();
    ASSERT_FALSE(why) << *why;
  }

  void Cut() {
    ASSERT_TRUE(mount_->Command("cut"));
    ASSERT_TRUE(mount_->CutDone());
    ASSERT_TRUE(mount_->CutOutcome().starts_with("ops ")) << mount_->CutOutcome();
  }

  fs::path Backing() const { return work_ / "backing"; }
  fs::path Mounted() const { return work_ / "mnt"; }
  fs::path State(int state) const { return mount_->StateFolder(state); }

  fs::path work_;
  std::optional<CutMount> mount_;
};

TEST_F(CutFsTest, EachCrashStateKeepsWhatItsModelSays) {
  WriteBaseline(Backing() / "old.txt", "old");
  WriteBaseline(Backing() / "m.txt", "M0");
  WriteBaseline(Backing() / "d" / "gone.txt", "gone");
  Mount();
  const fs::path m = Mounted();
  Write(m / "a.txt", "A", false);                     // never synced
  Write(m / "b.txt", "B1", true);                     // synced, then more
  Append(m / "b.txt", "B2");
  Write(m / "c.tmp", "C", false);                     // renamed over a file, never synced
  fs::rename(m / "c.tmp", m / "old.txt");
  Write(m / "e.tmp", "E", true);                      // synced, then renamed to a new name
  fs::rename(m / "e.tmp", m / "e.txt");
  Write(m / "m.txt", "M1", false, O_TRUNC);           // a mount's bytes emptied and rewritten
  fs::remove(m / "d" / "gone.txt");                   // its folder is never synced
  SyncFolder(m);
  Write(m / "late.txt", "L", true);                   // after the folder's sync
  Cut();
  EXPECT_NE(::access((m / "a.txt").c_str(), F_OK), 0) << "operations after the cut fail";
  EXPECT_EQ(errno, EIO);

  using Files = std::map<std::string, std::optional<std::string>>;
  const std::map<int, Files> expected{
      {0, {{"a.txt", "A"}, {"b.txt", "B1B2"}, {"old.txt", "C"}, {"e.txt", "E"}, {"m.txt", "M1"},
           {"d/gone.txt", std::nullopt}, {"late.txt", "L"}, {"c.tmp", std::nullopt}}},
      {1, {{"a.txt", ""}, {"b.txt", "B1"}, {"old.txt", ""}, {"e.txt", "E"}, {"m.txt", "M0"},
           {"d/gone.txt", "gone"}, {"late.txt", std::nullopt}, {"c.tmp", std::nullopt}}},
      {2, {{"a.txt", ""}, {"b.txt", "B1"}, {"old.txt", ""}, {"e.txt", "E"}, {"m.txt", "M0"},
           {"d/gone.txt", std::nullopt}, {"late.txt", "L"}, {"c.tmp", std::nullopt}}},
      {3, {{"a.txt", ""}, {"b.txt", "B1"}, {"old.txt", "C"}, {"e.txt", "E"}, {"m.txt", "M0"},
           {"d/gone.txt", std::nullopt}, {"late.txt", "L"}, {"c.tmp", std::nullopt}}},
  };
  for (const auto& [state, files] : expected) {
    for (const auto& [name, bytes] : files)
      EXPECT_EQ(Read(State(state) / name), bytes) << "state " << state << ": " << name;
    EXPECT_TRUE(fs::is_directory(State(state) / "d")) << "state " << state;
  }
}

TEST_F(CutFsTest, ANewFolderAndItsFileNeedTheParentsSyncInStateOne) {
  Mount();
  fs::create_directory(Mounted() / "new");
  Write(Mounted() / "new" / "f.txt", "F", true);
  SyncFolder(Mounted() / "new");
  Cut();
  EXPECT_FALSE(fs::exists(State(1) / "new")) << "the root was never synced";
  EXPECT_EQ(Read(State(2) / "new" / "f.txt"), "F");
}

TEST_F(CutFsTest, TheCutComesAfterTheArmedNumberOfOperations) {
  Mount();
  ASSERT_TRUE(mount_->Command("arm 3"));
  for (const char* name : {"x", "y"}) ASSERT_TRUE(fs::create_directory(Mounted() / name)) << name;
  ASSERT_FALSE(mount_->CutDone());
  // The third is made, and the cut comes after it: the look-up that answers the mkdir fails.
  ::mkdir((Mounted() / "z").c_str(), 0755);
  ASSERT_TRUE(mount_->CutDone());
  EXPECT_EQ(mount_->CutOutcome(), "ops 3");
  EXPECT_NE(::mkdir((Mounted() / "w").c_str(), 0755), 0);
  EXPECT_EQ(errno, EIO);
  for (const char* name : {"x", "y", "z"}) EXPECT_TRUE(fs::is_directory(State(0) / name)) << name;
  EXPECT_FALSE(fs::exists(State(0) / "w"));
  EXPECT_FALSE(fs::exists(Backing() / "w"));
}

// SQLite removes its files while other descriptors hold them open: they go at once, as on a
// disk, and leave nothing a walk of the folder would take for a stray file.
TEST_F(CutFsTest, AFileRemovedWhileOpenLeavesNothing) {
  Mount();
  const fs::path file = Mounted() / "open.txt";
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::unlink(file.c_str()), 0);
  EXPECT_EQ(::write(fd, "x", 1), 1);
  EXPECT_EQ(::fsync(fd), 0);
  SyncFolder(Mounted());
  Cut();
  ::close(fd);
  for (const fs::path& folder : {Backing(), State(0), State(1), State(2)})
    EXPECT_TRUE(fs::is_empty(folder)) << folder << " holds " << fs::directory_iterator(folder)->path();
}

// The catalogue and the registry are SQLite databases in WAL mode, their -shm files mapped
// shared: through the mount a committed transaction (synchronous=FULL) survives every state.
TEST_F(CutFsTest, SqliteInWalModeWorksAndItsCommitsSurvive) {
  Mount();
  const std::string file = (Mounted() / "t.db").string();
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  auto exec = [](sqlite3* on, const char* sql) {
    char* error = nullptr;
    const int rc = sqlite3_exec(on, sql, nullptr, nullptr, &error);
    const std::string text = error != nullptr ? error : "";
    sqlite3_free(error);
    return rc == SQLITE_OK ? std::string() : text;
  };
  EXPECT_EQ(exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL; CREATE TABLE t(x);"
                     "INSERT INTO t VALUES (1), (2);"), "");
  // A second connection reads through the shared -shm mapping while the first one holds the WAL.
  sqlite3* reader = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &reader), SQLITE_OK);
  sqlite3_stmt* count = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(reader, "SELECT count(*) FROM t", -1, &count, nullptr), SQLITE_OK);
  ASSERT_EQ(sqlite3_step(count), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(count, 0), 2);
  sqlite3_finalize(count);
  EXPECT_EQ(exec(db, "INSERT INTO t VALUES (3);"), "");
  EXPECT_TRUE(fs::exists(Mounted() / "t.db-wal"));
  Cut();  // both connections still open: the WAL holds the commits
  sqlite3_close(reader);
  sqlite3_close(db);
  for (int state = 1; state <= 3; ++state) {
    sqlite3* crashed = nullptr;
    ASSERT_EQ(sqlite3_open((State(state) / "t.db").c_str(), &crashed), SQLITE_OK);
    sqlite3_stmt* rows = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(crashed, "SELECT count(*) FROM t", -1, &rows, nullptr), SQLITE_OK)
        << "state " << state << ": " << sqlite3_errmsg(crashed);
    ASSERT_EQ(sqlite3_step(rows), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(rows, 0), 3) << "state " << state;
    sqlite3_finalize(rows);
    sqlite3_close(crashed);
  }
}

}  // namespace
}  // namespace dab::powertest
