// verify: a sound backup holds; each kind of damage is found, once, where it is; nothing is
// changed by looking.

#include <map>

#include "tools/verify.h"
#include "tools_fixture.h"

namespace dab::tools::test {
namespace {

// Makes a small backup, damages it on disk, in the catalogue or in the list of records, and
// compares what Verify reports with what was done. MakeSoundBackup comes first, so a finding can
// only stem from the damage. Records() then hands the catalogue's rows to Verify as a plain list,
// which lets a test alter or repeat records in memory. VerifyFinds runs one test body over a table
// of damages; the tests written out singly cover counts, one level alone, order of findings and
// that looking leaves the data folder as it was.
class VerifyTest : public ToolsTest {
 protected:
  // Copies at three levels, an empty folder, and the catalogue beside the drive folders.
  void MakeSoundBackup() {
    // The one relative path stands at levels 0, 1 and 2 with three, two and one bytes, so the
    // levels differ in size as well as in place, and the total of bytes read shows whether each
    // was summed.
    AddCopy(0, "Internal", "Documents/a.txt", "abc");
    AddCopy(0, "Internal", "Documents/Letters/b.txt", std::string(5000, 'b'));
    AddCopy(0, "MemoryCard", "Music/song.mp3", "la la", u'D');
    AddCopy(1, "Internal", "Documents/a.txt", "ab");
    AddCopy(2, "Internal", "Documents/a.txt", "a");
    // Adds a record but no file, which is why the sound backup counts 6 records and 5 files.
    AddEmptyFolder(0, "Internal", "Documents/Empty");
  }
  // Keeps the order and any repeats of the findings, so comparing the result with a list also
  // checks how many there are.
  std::vector<std::string> Kinds(const VerifyReport& report) {
    std::vector<std::string> kinds;
    for (const Finding& f : report.findings) kinds.push_back(KindName(f.kind));
    return kinds;
  }
};

TEST_F(VerifyTest, ASoundBackupHolds) {
  MakeSoundBackup();
  // The folder's name is lower case here and "Backup" for the copies; where the file system tells
  // case apart these are two folders, and neither may give a finding.
  WriteBytes(data_ / "backup" / "Phone.log", "{}\n");  // the run log beside the catalogue is no copy
  const VerifyReport report = Verify(set_, Records());
  EXPECT_TRUE(report.Holds()) << testing::PrintToString(Kinds(report));
  EXPECT_EQ(report.levels, (std::vector<std::int16_t>{0, 1, 2}));
  // Five copies and the empty folder's record make 6; the folder has no bytes to read, so it is
  // absent from the two counts below.
  EXPECT_EQ(report.records, 6u);
  EXPECT_EQ(report.files, 5u);
  EXPECT_EQ(report.bytesRead, 3u + 5000 + 5 + 2 + 1);
}

// What a damage may touch.
struct Scene {
  fs::path data;
  // A reference, so that a damage which lowers archiveLevels changes the very set the test then
  // passes to Verify.
  BackupSet& set;
  catalogue::CBackupCatalogue& catalogue;
};

struct Damage {
  const char* what;
  std::function<void(Scene&)> apply;
  Finding::Kind kind;
  // Written with forward slashes as a host path; the test turns it into a PC path before
  // comparing.
  std::string path;  // below the data folder ("" for none)
  const char* detail;
};

// VerifyTest already brings in testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class VerifyFinds : public VerifyTest, public ::testing::WithParamInterface<Damage> {};

TEST_P(VerifyFinds, EachDamageOnceWhereItIs) {
  const Damage& damage = GetParam();
  MakeSoundBackup();
  Scene scene{data_, set_, catalogue_};
  // Runs before Records() is called, so a record that the damage adds to the catalogue is in the
  // list Verify gets.
  damage.apply(scene);
  const VerifyReport report = Verify(set_, Records());
  // Must be an ASSERT: front() below needs at least one finding. The size of exactly 1 also shows
  // that one damage does not give follow-on findings.
  ASSERT_EQ(report.findings.size(), 1u) << damage.what << ": " << testing::PrintToString(Kinds(report));
  const Finding& finding = report.findings.front();
  EXPECT_EQ(finding.kind, damage.kind) << KindName(finding.kind);
  if (!damage.path.empty()) {
    EXPECT_EQ(finding.pcPath, files::HostToPcPath(data_ / damage.path));
  }
  // Looks for a part of the text, so the table need not hold the whole message.
  EXPECT_NE(finding.detail.find(damage.detail), std::string::npos) << finding.detail;
}

fs::path Under(Scene& t, const std::string& relative) { return t.data / relative; }

// The damages are chosen to differ in one respect. "abd" is as long as the recorded "abc", so only
// the checksum tells, 295 against 294; the letter cut from 5000 bytes to 1 is told by its size.
// With archiveLevels at 1 the untouched Archive2 is above the levels kept, and the finding names
// the level's folder, not the copy in it.
INSTANTIATE_TEST_SUITE_P(
    Damages, VerifyFinds,
    ::testing::Values(
        Damage{"a changed byte",
               [](Scene& t) { WriteBytes(Under(t, "Backup/Internal/Documents/a.txt"), "abd"); },
               Finding::Kind::kChanged, "Backup/Internal/Documents/a.txt", "checksum 294 recorded, 295 found"},
        Damage{"a copy cut short",
               [](Scene& t) { WriteBytes(Under(t, "Backup/Internal/Documents/Letters/b.txt"), "b"); },
               Finding::Kind::kChanged, "Backup/Internal/Documents/Letters/b.txt", "size 5000 recorded, 1 found"},
        Damage{"a missing copy", [](Scene& t) { fs::remove(Under(t, "Backup/Internal/Documents/a.txt")); },
               Finding::Kind::kMissing, "Backup/Internal/Documents/a.txt", "missing"},
        Damage{"a file without a record",
               [](Scene& t) { WriteBytes(Under(t, "Archive2/Internal/Documents/extra.txt"), "x"); },
               Finding::Kind::kUnrecorded, "Archive2/Internal/Documents/extra.txt", "without a record"},
        Damage{"an empty folder without a record",
               [](Scene& t) { fs::create_directories(Under(t, "Backup/MemoryCard/Music/Old")); },
               Finding::Kind::kUnrecorded, "Backup/MemoryCard/Music/Old", "empty folder"},
        Damage{"a partial file of an interrupted transfer",
               [](Scene& t) { WriteBytes(Under(t, "Backup/Internal/Documents/~dabackup:partial"), "half"); },
               Finding::Kind::kPartial, "Backup/Internal/Documents/~dabackup:partial", "interrupted"},
        Damage{"a copy left by an interrupted platform copy",
               [](Scene& t) { WriteBytes(Under(t, "Archive1/Internal/~dabackup:copy-Xa91Qz"), "half"); },
               Finding::Kind::kPartial, "Archive1/Internal/~dabackup:copy-Xa91Qz", "interrupted"},
        Damage{"a folder where a file was recorded",
               [](Scene& t) {
                 // The file has to go first, since a folder of the same name cannot be made while
                 // it stands.
                 fs::remove(Under(t, "Backup/MemoryCard/Music/song.mp3"));
                 fs::create_directories(Under(t, "Backup/MemoryCard/Music/song.mp3/inside"));
                 // Without this record the new empty folder would be a finding of its own, as in
                 // the entry for an empty folder without a record, and the test expects one
                 // finding.
                 ASSERT_TRUE(t.catalogue.AddFileRecord(
                     files::HostToPcPath(Under(t, "Backup/MemoryCard/Music/song.mp3/inside")),
                     u"D:\\Music\\song.mp3\\inside", kDevice, u"EPOC32.OpenFolder", 0, u"v"));
               },
               Finding::Kind::kChanged, "Backup/MemoryCard/Music/song.mp3", "a folder stands where a file was recorded"},
        Damage{"a level above the levels kept", [](Scene& t) { t.set.archiveLevels = 1; },
               Finding::Kind::kAboveLevels, "Archive2", "'dabackup prune' removes it"},
        Damage{"a symbolic link in a drive folder",
               [](Scene& t) {
                 // The link leads to the folder above the data folder, so a walk that followed it
                 // would come back into the data folder and to the link again.
                 fs::create_directory_symlink(t.data.parent_path(), Under(t, "Backup/Internal/Documents/elsewhere"));
               },
               Finding::Kind::kLink, "Backup/Internal/Documents/elsewhere", "not followed"},
        Damage{"a file outside every drive folder",
               [](Scene& t) { WriteBytes(Under(t, "Archive1/notes.txt"), "x"); }, Finding::Kind::kStray,
               "Archive1/notes.txt", "outside every drive folder"},
        Damage{"a record whose names leave the data folder",
               [](Scene& t) {
                 ASSERT_TRUE(t.catalogue.AddFileRecord(t.set.LevelFolder(0) + u"\\Internal\\..\\..\\secret",
                                                         u"C:\\..\\secret", kDevice, u"Text", 0, u"v"));
               },
               Finding::Kind::kUnusable, "", "would leave the data folder"}),
    [](const ::testing::TestParamInfo<Damage>& info) {
      // GoogleTest takes only letters, digits and underscores in a parameter's name, and each name
      // once: "a changed byte" becomes a_changed_byte. The cast is needed because isalnum is
      // undefined for negative char values.
      std::string name;
      for (const char* c = info.param.what; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
      return name;
    });

TEST_F(VerifyTest, AnUnknownChecksumComparesTheSizeAlone) {
  // A record the recovery journal replayed holds -1: the checksum was never known.
  MakeSoundBackup();
  // The list is read once and used for both calls, so the second call compares the changed file
  // with the size recorded before, 3 against 4.
  std::vector<catalogue::CatalogueRecord> records = Records();
  for (catalogue::CatalogueRecord& r : records) r.checkSum = -1;
  EXPECT_TRUE(Verify(set_, records).Holds());
  WriteBytes(data_ / "Backup" / "Internal" / "Documents" / "a.txt", "abcd");  // the size tells
  EXPECT_EQ(Kinds(Verify(set_, records)), (std::vector<std::string>{"changed"}));
}

TEST_F(VerifyTest, TwoRecordsForOneCopyAreFound) {
  // A catalogue of this system keeps one record per copy and level; one written on Windows may
  // hold more.
  MakeSoundBackup();
  std::vector<catalogue::CatalogueRecord> records = Records();
  catalogue::CatalogueRecord again = records.front();
  // Only the id and the case of the name differ; path and level stay those of the first record, so
  // both stand for one copy and give one finding between them.
  again.id = 999;
  again.filename = text::FoldName(again.filename);  // names compare without regard to case
  records.push_back(again);
  const VerifyReport report = Verify(set_, records);
  EXPECT_EQ(Kinds(report), (std::vector<std::string>{"duplicate"}));
  EXPECT_NE(report.findings.front().detail.find("2 records"), std::string::npos);
}

TEST_F(VerifyTest, OneLevelAloneIsChecked) {
  MakeSoundBackup();
  // Two bytes replace two bytes, so the checksum has to tell. Level 0 alone still holds, because
  // the damage is at level 1.
  WriteBytes(data_ / "Archive1/Internal/Documents/a.txt", "zz");
  EXPECT_TRUE(Verify(set_, Records(), 0).Holds());
  const VerifyReport one = Verify(set_, Records(), 1);
  EXPECT_EQ(one.levels, (std::vector<std::int16_t>{1}));
  EXPECT_EQ(Kinds(one), (std::vector<std::string>{"changed"}));
}

TEST_F(VerifyTest, LookingChangesNothing) {
  MakeSoundBackup();
  // One changed and one missing copy make Verify go through its reporting too, not just through a
  // sound backup.
  WriteBytes(data_ / "Archive1/Internal/Documents/a.txt", "xyz");
  fs::remove(data_ / "Backup/Internal/Documents/a.txt");
  // Maps each path to its contents, and a folder to a fixed word, so a file or folder added,
  // removed or rewritten makes the maps differ.
  const auto snapshot = [&] {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(data_)) {
      const std::string name = entry.path().filename().string();
      if (name.ends_with("-shm") || name.ends_with("-wal")) continue;  // SQLite's own files of a reader
      files[entry.path().string()] = entry.is_regular_file() ? ReadBytes(entry.path()) : std::string("folder");
    }
    return files;
  };
  const auto before = snapshot();
  // Records() runs between the two snapshots as well, so reading the catalogue is held to the same
  // rule.
  EXPECT_EQ(Verify(set_, Records()).findings.size(), 2u);
  EXPECT_EQ(snapshot(), before);
}

// Enough copies that they are summed several at a time: each damage is still found once, the
// records' findings in their order, then the walk's.
TEST_F(VerifyTest, ManyCopiesAtOnceGiveTheirFindingsInOrder) {
  // Each file's content is its own name, five bytes, in 70 folders of two files: 140 copies.
  for (int f = 0; f < 70; ++f)
    for (const char* name : {"a.txt", "b.txt"}) AddCopy(0, "Internal", "Docs/f" + std::to_string(f) + "/" + name, name);
  WriteBytes(data_ / "Backup/Internal/Docs/f5/a.txt", "a.txu");
  fs::remove(data_ / "Backup/Internal/Docs/f40/b.txt");
  WriteBytes(data_ / "Backup/Internal/Docs/f65/a.txt", "longer");
  // Folder f2 comes before f5 in the list of copies, yet this finding is expected last, since it
  // comes from the walk and not from a record.
  WriteBytes(data_ / "Backup/Internal/Docs/f2/extra.txt", "x");
  const VerifyReport report = Verify(set_, Records());
  EXPECT_EQ(Kinds(report), (std::vector<std::string>{"changed", "missing", "changed", "unrecorded"}));
  std::vector<std::u16string> paths;
  for (const Finding& f : report.findings) paths.push_back(f.pcPath);
  EXPECT_EQ(paths, (std::vector<std::u16string>{CopyPc(0, "Internal", "Docs/f5/a.txt"), CopyPc(0, "Internal", "Docs/f40/b.txt"),
                                                CopyPc(0, "Internal", "Docs/f65/a.txt"),
                                                CopyPc(0, "Internal", "Docs/f2/extra.txt")}));
  EXPECT_EQ(report.records, 140u);
  // One copy is gone and one extra file has come, so the count of files is 140 again.
  EXPECT_EQ(report.files, 140u);
}

}  // namespace
}  // namespace dab::tools::test
