// dabackup restore as a whole process: three backups of a handset that changes and loses files,
// then one file at level 0 and at level 2, a folder and a pattern come back into folders and onto
// a handset folder with the bytes, times and attributes the handset had; a newer handset file is
// kept unless --overwrite is given.

#include <fstream>
#include <iterator>
#include <map>

#include "app/app_fixture.h"
#include "platform/files/pc_files.h"

namespace dab::test {
namespace {

const std::string kLetter = "C:\\Documents\\Letters\\To the bank.txt";

std::string Bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// What restoring must reproduce of a handset file: its bytes and its time (the handset keeps
// microseconds).
struct FileState {
  std::string bytes;
  std::int64_t ticks = 0;
  bool operator==(const FileState&) const = default;
};

FileState StateOf(const fs::path& file) { return {Bytes(file), FileTimeTicks(file)}; }

// Every file below `folder`, by its path relative to it.
std::map<std::string, FileState> Tree(const fs::path& folder) {
  std::map<std::string, FileState> tree;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file() && entry.path().filename() != ".gitkeep")
      tree[fs::relative(entry.path(), folder).string()] = StateOf(entry.path());
  return tree;
}

void Append(const fs::path& file, const std::string& text, std::chrono::hours later) {
  const auto time = fs::last_write_time(file);
  std::ofstream(file, std::ios::app) << text;
  fs::last_write_time(file, time + later);
}

// A copy of a folder tree whose files keep their times, as a second handset of the same files.
void CopyTree(const fs::path& from, const fs::path& to) {
  fs::copy(from, to, fs::copy_options::recursive);
  for (const auto& entry : fs::recursive_directory_iterator(from))
    if (entry.is_regular_file()) fs::last_write_time(to / fs::relative(entry.path(), from), entry.last_write_time());
}

DWORD Attributes(const fs::path& file) {
  DWORD attributes = 0;
  EXPECT_EQ(files::GetFileAttributes(file.u16string(), &attributes), ERROR_SUCCESS) << file;
  return attributes & (files::FILE_ATTRIBUTE_READONLY | files::FILE_ATTRIBUTE_ARCHIVE);
}

class RestoreCommandTest : public AppTest {
 protected:
  void SetUp() override {
    CopySample();
    SetDataPath(data_.string());
    letter_ = handset_ / "C/Documents/Letters/To the bank.txt";
    // Three backups: the letter as it was, then twice changed; Zero.txt and the playlist removed
    // before the third.
    versions_.push_back(StateOf(letter_));
    documents_ = Tree(handset_ / "C/Documents");
    Backup();
    Append(letter_, "P.S. the second page follows.\n", std::chrono::hours(1));
    versions_.push_back(StateOf(letter_));
    Backup();
    Append(letter_, "P.P.S. and the third.\n", std::chrono::hours(2));
    versions_.push_back(StateOf(letter_));
    zero_ = StateOf(handset_ / "C/Documents/Zero.txt");
    fs::remove(handset_ / "C/Documents/Zero.txt");
    fs::remove(handset_ / "D/Music/Playlist.m3u");
    Backup();
  }
  void Backup() { ASSERT_EQ(Json({"backup", "--handset", handset_.string(), "--no-progress"})["result"], 0); }
  nlohmann::json Restore(std::vector<std::string> args) {
    args.insert(args.begin(), "restore");
    return Json(args);
  }

  fs::path letter_;
  std::vector<FileState> versions_;  // the letter at the first, second and third backup
  std::map<std::string, FileState> documents_;
  FileState zero_;
};

TEST_F(RestoreCommandTest, OneFileAtLevelZeroAndAtLevelTwoComesBackAsItWas) {
  const fs::path now = scratch_.Path() / "now", before = scratch_.Path() / "before";
  const nlohmann::json atZero = Restore({kLetter, "--to", now.string()});
  EXPECT_EQ(atZero["restored"], 1);
  EXPECT_EQ(atZero["items"][0]["target"], (now / "C/Documents/Letters/To the bank.txt").string());
  EXPECT_FALSE(atZero["items"][0]["lastWriteUtc"].get<std::string>().empty());
  EXPECT_EQ(StateOf(now / "C/Documents/Letters/To the bank.txt"), versions_[2]);
  const nlohmann::json atTwo = Restore({kLetter, "--level", "2", "--to", before.string()});
  EXPECT_EQ(atTwo["level"], 2);
  EXPECT_EQ(StateOf(before / "C/Documents/Letters/To the bank.txt"), versions_[0]);
  EXPECT_NE(versions_[0], versions_[2]);
}

TEST_F(RestoreCommandTest, AFolderAndAPatternComeBackIntoAFolderWithTheirAttributes) {
  const fs::path tree = scratch_.Path() / "tree";
  const nlohmann::json folder = Restore({"C:\\Documents", "--level", "0", "--to", tree.string()});
  EXPECT_EQ(folder["failed"], 0);
  std::map<std::string, FileState> expected = Tree(handset_ / "C/Documents");
  // The catalogue keeps a TAB of a handset name as the space its copy's name has.
  const auto tab = expected.find("Notes\tdraft.txt");
  ASSERT_NE(tab, expected.end());
  expected["Notes draft.txt"] = tab->second;
  expected.erase(tab);
  EXPECT_EQ(Tree(tree / "C/Documents"), expected);
  EXPECT_TRUE(fs::is_directory(tree / "C/Documents/Empty")) << "the empty folder is restored too";
  EXPECT_EQ(Attributes(tree / "C/Documents/Contract.txt"), files::FILE_ATTRIBUTE_READONLY);
  // The archive bit lives in an extended attribute, which the file system may not keep: as the copy.
  EXPECT_EQ(Attributes(tree / "C/Documents/Reports/Quarterly report.doc"),
            Attributes(data_ / "backup/Internal/Documents/Reports/Quarterly report.doc"));

  // Level 1 holds what the third backup replaced or lost: the letter's second form and Zero.txt.
  const fs::path older = scratch_.Path() / "older";
  const nlohmann::json pattern = Restore({"C:\\Documents\\*.txt", "*.m3u", "--level", "1", "--to", older.string()});
  EXPECT_EQ(pattern["restored"], 2) << pattern.dump();
  EXPECT_EQ(StateOf(older / "C/Documents/Zero.txt"), zero_);
  EXPECT_EQ(Bytes(older / "D/Music/Playlist.m3u"), Bytes(DABACKUP_SAMPLE_HANDSET "/D/Music/Playlist.m3u"));
  EXPECT_FALSE(fs::exists(older / "C/Documents/Letters")) << "* stays within one name";
  const fs::path second = scratch_.Path() / "second";
  Restore({"To the bank.txt", "--level", "1", "--to", second.string()});
  EXPECT_EQ(StateOf(second / "C/Documents/Letters/To the bank.txt"), versions_[1]);
}

TEST_F(RestoreCommandTest, OntoAHandsetFolderANewerFileIsKeptUnlessOverwriteIsGiven) {
  // Another copy of the handset: the letter lost, the contract edited since the backup.
  const fs::path other = scratch_.Path() / "other";
  CopyTree(handset_, other);
  fs::remove(other / "C/Documents/Letters/To the bank.txt");
  fs::remove_all(other / "C/Documents/Reports");
  fs::permissions(other / "C/Documents/Contract.txt", fs::perms::owner_write, fs::perm_options::add);
  std::ofstream(other / "C/Documents/Contract.txt") << "edited after the backup";
  fs::last_write_time(other / "C/Documents/Contract.txt", fs::file_time_type::clock::now() + std::chrono::hours(1));
  const FileState edited = StateOf(other / "C/Documents/Contract.txt");

  const nlohmann::json dry = Restore({"C:\\Documents", "--to-handset", "--handset", other.string(), "--dry-run"});
  EXPECT_TRUE(dry["dryRun"]);
  EXPECT_FALSE(fs::exists(other / "C/Documents/Letters/To the bank.txt"));

  const nlohmann::json kept = Restore({"C:\\Documents", "--to-handset", "--handset", other.string()});
  EXPECT_EQ(kept["keptNewer"], 1);
  EXPECT_EQ(kept["failed"], 0);
  for (const auto& item : kept["items"]) {
    if (item["outcome"] == "kept-newer") {
      EXPECT_EQ(item["handsetPath"], "C:\\Documents\\Contract.txt");
    }
  }
  EXPECT_EQ(StateOf(other / "C/Documents/Contract.txt"), edited);
  EXPECT_EQ(StateOf(other / "C/Documents/Letters/To the bank.txt"), versions_[2]);
  EXPECT_EQ(Tree(other / "C/Documents/Reports"), Tree(handset_ / "C/Documents/Reports")) << "a lost folder is made";
  EXPECT_TRUE(fs::exists(other / "C/Documents/Notes\tdraft.txt"));
  EXPECT_FALSE(fs::exists(other / "C/Documents/Notes draft.txt")) << "the handset's own name is kept";

  const nlohmann::json overwritten =
      Restore({"C:\\Documents\\Contract.txt", "--to-handset", "--handset", other.string(), "--overwrite"});
  EXPECT_EQ(overwritten["restored"], 1);
  EXPECT_EQ(StateOf(other / "C/Documents/Contract.txt"), documents_.at("Contract.txt"));

  // What the handset then reports of the restored files is what it reported of the originals.
  const nlohmann::json scan = Json({"scan", "--handset", other.string()});
  EXPECT_EQ(scan["lists"]["copy"], nlohmann::json::array()) << "the backup finds nothing to fetch";
}

TEST_F(RestoreCommandTest, WhatCannotBeRestoredIsSaidAndNothingIsWritten) {
  const fs::path out = scratch_.Path() / "out";
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* said;
  };
  const std::vector<Case> cases = {
      {{"restore", "C:\\Nothing\\here.txt", "--to", out.string()}, 1, "matches nothing at level 0"},
      {{"restore", "Zero.txt", "--to", out.string()}, 1, "it is at level 1: give --level N"},
      {{"restore", kLetter}, 2, "--to DIR"},
      {{"restore", kLetter, "--to", out.string(), "--to-handset"}, 2, "excludes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const ProcessResult result = Run(c.args);
    EXPECT_EQ(result.exitCode, c.exitCode);
    EXPECT_NE(result.err.find(c.said), std::string::npos) << result.err;
    EXPECT_FALSE(fs::exists(out));
  }
  // A copy damaged on the disk is named and not restored.
  std::ofstream(data_ / "backup/Internal/Documents/Letters/To the bank.txt", std::ios::app) << "!";
  const ProcessResult damaged = Run({"restore", kLetter, "--to", out.string()});
  EXPECT_EQ(damaged.exitCode, 1);
  EXPECT_NE(damaged.err.find("not restored"), std::string::npos) << damaged.err;
  EXPECT_NE(damaged.out.find("damaged"), std::string::npos) << damaged.out;
  EXPECT_FALSE(fs::exists(out / "C/Documents/Letters/To the bank.txt"));
}

}  // namespace
}  // namespace dab::test
