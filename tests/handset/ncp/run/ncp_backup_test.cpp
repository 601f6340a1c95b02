// Whole dabackup processes backing up a handset through the NCP simulator (as through ncpd),
// against the same handset backed up as a folder handset: the copies, their times and the
// catalogue's records are the same, run after run; a link that drops stops the run cleanly and
// the next run completes.

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "app/run_dabackup.h"
#include "handset/folder_source.h"
#include "handset/ncp/ncp_simulator.h"
#include "platform/registry/temp_home.h"

namespace dab::handset::ncp {
namespace {

namespace fs = std::filesystem;

// The sample handset with a manifest that gives no file types: a handset's file service tells
// types by UIDs, which the sample's files do not carry.
constexpr char kManifest[] =
    "[drive D]\nvolume = MemoryCard\n[drive Z]\nvolume = ROM\n"
    "[entry C:\\Documents\\Contract.txt]\nattributes = readonly\n"
    "[entry C:\\System]\nattributes = system\n";

struct Copy {
  std::string bytes;
  fs::file_time_type time;
  bool operator==(const Copy&) const = default;
};

// Every file below a data folder's copies (the catalogue file apart), by its relative path.
std::map<std::string, Copy> Copies(const fs::path& data) {
  std::map<std::string, Copy> copies;
  for (const auto& entry : fs::recursive_directory_iterator(data)) {
    // The catalogue (compared by its records) and the run's log (which tells when it ran) apart.
    const std::string name = entry.path().filename().string();
    if (!entry.is_regular_file() || name.find(".mdb") != std::string::npos || name.ends_with(".log") ||
        name == "dabackup.lock")
      continue;
    copies[fs::relative(entry.path(), data).string()] = {test::ReadFileBytes(entry.path()), entry.last_write_time()};
  }
  return copies;
}

class NcpBackup : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::copy(DABACKUP_SAMPLE_HANDSET, handset_, fs::copy_options::recursive);
    test::WriteFileBytes(handset_ / "handset.ini", kManifest);
    std::string error;
    auto opened = HandsetFolder::Open(handset_, &error);
    ASSERT_TRUE(opened) << error;
    folder_ = std::make_unique<HandsetFolder>(std::move(*opened));
    SimulatorOptions options;
    options.utcOffsetMinutes = 60;
    simulator_ = NcpSimulator::Start(std::make_shared<FolderSource>(folder_.get()), options, &error);
    ASSERT_TRUE(simulator_) << error;
    for (const auto& [home, data] : {std::pair{folderHome_, folderData_}, std::pair{ncpHome_, ncpData_}}) {
      fs::create_directories(home);
      const auto set = test::RunDabackup(home, {"config", "set", "data-path", data.string()});
      ASSERT_EQ(set.exitCode, 0) << set.err;
    }
  }

  std::string Address() const { return simulator_->Address() + "?utc-offset=+01:00"; }
  test::ProcessResult BackupFolder() { return test::RunDabackup(folderHome_, {"backup", "--handset", handset_.string()}); }
  test::ProcessResult BackupNcp() { return test::RunDabackup(ncpHome_, {"backup", "--handset", Address()}); }
  nlohmann::json Records(const fs::path& home) {
    const auto listed = test::RunDabackup(home, {"catalogue", "list", "--json"});
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    nlohmann::json records = nlohmann::json::parse(listed.out, nullptr, false).value("records", nlohmann::json());
    // Each home's records name its own data folder.
    for (auto& record : records) record.erase("backupLocation");
    return records;
  }
  void ExpectSameBackups() {
    // The data folder agrees with its catalogue.
    const auto verify = test::RunDabackup(ncpHome_, {"verify"});
    EXPECT_EQ(verify.exitCode, 0) << verify.out << verify.err;
    const auto linked = Copies(ncpData_);
    const auto folder = Copies(folderData_);
    EXPECT_EQ(linked.size(), folder.size());
    for (const auto& [path, copy] : folder) {
      const auto found = linked.find(path);
      if (found == linked.end()) {
        ADD_FAILURE() << path << " is missing from the backup through the link";
        continue;
      }
      EXPECT_EQ(found->second.bytes, copy.bytes) << path;
      EXPECT_EQ(found->second.time, copy.time) << path;
    }
    const nlohmann::json records = Records(ncpHome_);
    EXPECT_FALSE(records.empty());
    EXPECT_EQ(records, Records(folderHome_));
  }

  test::TempHome scratch_;
  fs::path handset_ = scratch_.Path() / "handset";
  fs::path folderHome_ = scratch_.Path() / "home-folder";
  fs::path ncpHome_ = scratch_.Path() / "home-ncp";
  fs::path folderData_ = scratch_.Path() / "data-folder";
  fs::path ncpData_ = scratch_.Path() / "data-ncp";
  std::unique_ptr<HandsetFolder> folder_;
  std::unique_ptr<NcpSimulator> simulator_;
};

TEST_F(NcpBackup, BackupsThroughTheLinkEqualTheFolderHandsets) {
  auto folder = BackupFolder();
  ASSERT_EQ(folder.exitCode, 0) << folder.out << folder.err;
  auto linked = BackupNcp();
  ASSERT_EQ(linked.exitCode, 0) << linked.out << linked.err;
  ExpectSameBackups();
  EXPECT_TRUE(fs::exists(ncpData_ / "backup" / "MemoryCard" / "Documents" / "Card note.txt"));

  // A change, then a second backup of both: the older copy moves to the first archive level.
  test::WriteFileBytes(handset_ / "C" / "Documents" / "Letters" / "To the bank.txt", "Dear bank, again.\n");
  folder = BackupFolder();
  ASSERT_EQ(folder.exitCode, 0) << folder.err;
  linked = BackupNcp();
  ASSERT_EQ(linked.exitCode, 0) << linked.err;
  ExpectSameBackups();
  const fs::path archived = ncpData_ / "Archive1" / "Internal" / "Documents" / "Letters" / "To the bank.txt";
  EXPECT_TRUE(fs::exists(archived));

  // The older copy restored onto the handset through the link: its bytes and its time.
  const auto restored = test::RunDabackup(ncpHome_, {"restore", "C:\\Documents\\Letters\\To the bank.txt", "--level",
                                                     "1", "--to-handset", "--overwrite", "--handset", Address()});
  ASSERT_EQ(restored.exitCode, 0) << restored.out << restored.err;
  const fs::path original = handset_ / "C" / "Documents" / "Letters" / "To the bank.txt";
  EXPECT_EQ(test::ReadFileBytes(original), test::ReadFileBytes(archived));
  EXPECT_EQ(fs::last_write_time(original), fs::last_write_time(archived));
  for (const auto& entry : fs::directory_iterator(original.parent_path()))
    EXPECT_EQ(entry.path().filename().string().find(".dabackup-partial"), std::string::npos) << entry.path();
  ExpectSameBackups();
}

TEST_F(NcpBackup, ALinkThatDropsStopsTheRunAndTheNextRunCompletes) {
  // A whole backup of the sample takes some 380 requests of the file service; the link goes while
  // the files are fetched.
  simulator_->RestoreLink(300);
  const auto dropped = BackupNcp();
  EXPECT_EQ(dropped.exitCode, 5) << dropped.out << dropped.err;
  EXPECT_NE(dropped.err.find("the handset is not connected (2250)"), std::string::npos) << dropped.err;
  simulator_->RestoreLink();
  const auto linked = BackupNcp();
  ASSERT_EQ(linked.exitCode, 0) << linked.out << linked.err;
  ASSERT_EQ(BackupFolder().exitCode, 0);
  ExpectSameBackups();
}

TEST_F(NcpBackup, NoNcpdIsUnreachableAndSaysWhatToStart) {
  const auto result = test::RunDabackup(ncpHome_, {"backup", "--handset", "ncp://127.0.0.1:1"});
  EXPECT_EQ(result.exitCode, 5) << result.out << result.err;
  EXPECT_NE(result.err.find("is ncpd running?"), std::string::npos) << result.err;
  const auto wrong = test::RunDabackup(ncpHome_, {"backup", "--handset", "ncp://127.0.0.1:7501?zone=2"});
  EXPECT_EQ(wrong.exitCode, 4) << wrong.out << wrong.err;
  EXPECT_NE(wrong.err.find("unknown setting zone=2"), std::string::npos) << wrong.err;
}

TEST_F(NcpBackup, NoHandsetOnTheLinkIsUnreachable) {
  simulator_->DropLink();
  const auto result = BackupNcp();
  EXPECT_EQ(result.exitCode, 5) << result.out << result.err;
  EXPECT_NE(result.err.find("no handset connected"), std::string::npos) << result.err;
}

// A free port on 127.0.0.1 (free when asked; the caller binds it soon after).
std::uint16_t FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

bool Listens(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

// plptools' own ncpd on a loopback port, its serial line a pseudo-terminal with nothing at the
// other end: a daemon without a handset.
TEST(RealNcpd, WithoutAHandsetABackupIsUnreachableAndSaysSo) {
  constexpr char kNcpd[] = "/usr/sbin/ncpd";
  if (!fs::exists(kNcpd)) GTEST_SKIP() << "plptools is not installed (apt-get install plptools)";
  int master = -1, slave = -1;
  char line[64] = {};
  ASSERT_EQ(::openpty(&master, &slave, line, nullptr, nullptr), 0);
  const std::uint16_t port = FreePort();
  std::string portArg = "127.0.0.1:" + std::to_string(port);
  std::vector<std::string> args = {kNcpd, "-d", "-s", line, "-p", portArg};
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t ncpd = 0;
  ASSERT_EQ(::posix_spawn(&ncpd, kNcpd, &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  for (int i = 0; i < 100 && !Listens(port); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));

  test::TempHome scratch;
  const fs::path home = scratch.Path() / "home";
  fs::create_directories(home);
  ASSERT_EQ(test::RunDabackup(home, {"config", "set", "data-path", (scratch.Path() / "data").string()}).exitCode, 0);
  const auto result = test::RunDabackup(home, {"backup", "--handset", "ncp://" + portArg});
  ::kill(ncpd, SIGKILL);  // our own child; it takes seconds to end on SIGTERM
  ::waitpid(ncpd, nullptr, 0);
  ::close(master);
  ::close(slave);
  EXPECT_EQ(result.exitCode, 5) << result.out << result.err;
  EXPECT_NE(result.err.find("has no handset connected"), std::string::npos) << result.err;
  EXPECT_FALSE(fs::exists(scratch.Path() / "data" / "backup")) << "nothing was written";
}

}  // namespace
}  // namespace dab::handset::ncp
