// A real handset as plpfuse mounts it: one folder per drive named with its colon (C:, D:),
// hidden, system and archive as the letters of the user.epoc extended attribute, read-only as a
// missing owner-write permission, no handset.ini. Its scan and its backup give the same lists and
// the same copies as the same handset laid out as a handset folder (C, D, attributes in
// handset.ini).

#include <sys/xattr.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "app/app_fixture.h"

namespace dab::test {
namespace {

struct Attributed {
  const char* path;      // below the drive folders, as in the sample
  const char* letters;   // user.epoc
  const char* manifest;  // the same in handset.ini
};

const Attributed kAttributed[] = {
    {"C/Documents/Letters/To the bank.txt", "h", "hidden"},
    {"C/System/Data/Contacts.cdb", "sa", "system archive"},
    {"C/Documents/Reports/Quarterly report.doc", "a", "archive"},
    {"D/Music/Playlist.m3u", "hsa", "hidden system archive"},
};
constexpr const char* kReadOnly = "C/Pictures/Album.dat";

std::string HandsetPath(const std::string& path) {
  std::string out = path.substr(0, 1) + ":\\" + path.substr(2);
  std::replace(out.begin(), out.end(), '/', '\\');
  return out;
}

class PlpfuseLayoutTest : public AppTest {
 protected:
  // The sample's drives copied into `root`, each drive folder named by `driveName`, with the
  // files' times kept.
  void CopyDrives(const fs::path& root, const std::function<std::string(const std::string&)>& driveName) {
    for (const auto& drive : fs::directory_iterator(DABACKUP_SAMPLE_HANDSET)) {
      if (!drive.is_directory()) continue;
      const fs::path target = root / driveName(drive.path().filename().string());
      for (auto it = fs::recursive_directory_iterator(drive.path()); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path to = target / fs::relative(it->path(), drive.path());
        if (it->is_directory()) {
          fs::create_directories(to);
        } else {
          fs::create_directories(to.parent_path());
          fs::copy_file(it->path(), to);
          fs::last_write_time(to, it->last_write_time());
        }
      }
    }
  }
  fs::path Host(const fs::path& root, const std::string& path, bool colon) const {
    return root / (path.substr(0, 1) + (colon ? ":" : "")) / path.substr(2);
  }
  nlohmann::json Json(const std::string& device, std::vector<std::string> args) {
    args.insert(args.begin(), {"--device", device});
    return AppTest::Json(std::move(args));
  }

  // Every file below `folder`: its bytes, time, permissions and DOSATTRIB.
  static std::map<std::string, std::string> Tree(const fs::path& folder) {
    std::map<std::string, std::string> tree;
    for (const auto& item : fs::recursive_directory_iterator(folder)) {
      const std::string name = fs::relative(item.path(), folder).string();
      if (name.find(".mdb") != std::string::npos) continue;  // the catalogues, compared as records
      if (name == "dabackup.lock") continue;                  // names the process that last held it
      if (name.ends_with(".log")) continue;                   // the run logs, of runs at other times
      char dos[64] = {};
      const ssize_t length = ::getxattr(item.path().c_str(), "user.DOSATTRIB", dos, sizeof dos);
      std::string facts = "perms " + std::to_string(static_cast<unsigned>(item.status().permissions())) + " dos " +
                          (length > 0 ? std::string(dos, static_cast<std::size_t>(length)) : std::string("-"));
      if (item.is_regular_file())
        facts += " time " + std::to_string(FileTimeTicks(item.path())) + " bytes " + ReadFileBytes(item.path());
      tree[name] = facts;
    }
    return tree;
  }
};

TEST_F(PlpfuseLayoutTest, ScanAndBackupGiveTheSameListsAndCopiesAsTheHandsetFolderLayout) {
  const fs::path folder = scratch_.Path() / "folder";
  const fs::path mount = scratch_.Path() / "mount";
  CopyDrives(folder, [](const std::string& letter) { return letter; });
  CopyDrives(mount, [](const std::string& letter) { return letter + ":"; });
  if (::setxattr(mount.c_str(), "user.probe", "1", 1, 0) != 0 && errno == ENOTSUP)
    GTEST_SKIP() << "this file system keeps no user extended attributes";

  std::string manifest;
  for (const Attributed& a : kAttributed) {
    manifest += "[entry " + HandsetPath(a.path) + "]\nattributes = " + a.manifest + "\n";
    const fs::path host = Host(mount, a.path, true);
    ASSERT_EQ(::setxattr(host.c_str(), "user.epoc", a.letters, std::strlen(a.letters), 0), 0) << host;
  }
  WriteFileBytes(folder / "handset.ini", manifest);
  for (const fs::path& host : {Host(folder, kReadOnly, false), Host(mount, kReadOnly, true)})
    fs::permissions(host, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);

  for (const char* device : {"Folder", "Mount"})
    ASSERT_EQ(Run({"--device", device, "config", "set", "data-path", (scratch_.Path() / ("data-" + std::string(device))).string()}).exitCode, 0);
  const nlohmann::json folderScan = Json("Folder", {"scan", "--handset", folder.string()});
  const nlohmann::json mountScan = Json("Mount", {"scan", "--handset", mount.string()});
  EXPECT_EQ(mountScan, folderScan);
  ASSERT_GT(folderScan["lists"]["copy"].size(), 10u);
  for (const auto& entry : mountScan["lists"]["copy"]) {
    if (entry["path"] == "D:\\Music\\Playlist.m3u") {
      EXPECT_EQ(entry["attributes"], 0x26) << entry;
    }
    if (entry["path"] == HandsetPath(kReadOnly)) {
      EXPECT_EQ(entry["attributes"], 0x01) << entry;
    }
  }

  nlohmann::json folderRun = Json("Folder", {"backup", "--handset", folder.string()});
  nlohmann::json mountRun = Json("Mount", {"backup", "--handset", mount.string()});
  for (nlohmann::json* run : {&folderRun, &mountRun}) run->erase("bytesPerSecond");  // a matter of timing
  EXPECT_EQ(mountRun, folderRun);
  EXPECT_EQ(mountRun["problems"], nlohmann::json::array());
  const auto mountTree = Tree(scratch_.Path() / "data-Mount");
  const auto folderTree = Tree(scratch_.Path() / "data-Folder");
  EXPECT_EQ(mountTree.size(), folderTree.size());
  for (const auto& [name, facts] : folderTree) {
    const auto other = mountTree.find(name);
    EXPECT_TRUE(other != mountTree.end() && other->second == facts) << name << ": " << facts;
  }

  auto records = [&](const char* device) {
    nlohmann::json list = Json(device, {"catalogue", "list"})["records"];
    for (auto& record : list) record.erase("backupLocation");  // the data path, one per device
    return list;
  };
  EXPECT_EQ(records("Mount"), records("Folder"));
}

}  // namespace
}  // namespace dab::test
