// restore: copies of a level come back with their bytes, times and attributes, into a folder or
// onto the handset; newer files and damaged copies are not overwritten unasked; a record's names
// never lead out of the target.

#include "handset/class_registration.h"
#include "tools/device_link.h"
#include "tools/restore.h"
#include "tools_fixture.h"

namespace dab::tools::test {
namespace {

// A file's last-write time as the handset and the PC keep it (100-ns ticks).
std::uint64_t LastWrite(const fs::path& host) {
  // EXPECT is used because gtest's ASSERT macros return without a value and cannot stand in a
  // function that returns one.
  files::FindData info;
  EXPECT_EQ(files::GetFileInfo(files::HostToPcPath(host), &info), ERROR_SUCCESS);
  return time::ToTicks(info.lastWriteTime);
}

// Adds the steps from patterns to a report to what ToolsTest sets up. records_ is read afresh by
// RestoreTo, so copies added between two restores of one test are seen by the second.
class RestoreTest : public ToolsTest {
 protected:
  // Plans and restores in one step. Each pattern must match something at `level`, or the test
  // fails here; tests of unmatched patterns call PlanRestore themselves. In the braces the callers
  // pass, the first option overwrites and the second makes a dry run.
  RestoreReport RestoreTo(const std::vector<std::u16string>& patterns, std::int16_t level, RestoreTarget& target,
                          RestoreOptions options = {}) {
    std::vector<HandsetPattern> matchers;
    for (const auto& p : patterns) matchers.emplace_back(p);
    records_ = Records();
    const RestorePlan plan = PlanRestore(records_, matchers, level);
    EXPECT_TRUE(plan.unmatched.empty());
    return Restore(set_, plan, target, options);
  }
  // Gives lines such as "restored C:\Documents\a.txt", in the order of the report's items. It
  // needs a report that kept its items.
  std::vector<std::string> Outcomes(const RestoreReport& report) {
    std::vector<std::string> outcomes;
    for (const auto& item : report.items) outcomes.push_back(OutcomeName(item.outcome) + (" " + text::ToUtf8Lossy(item.handsetPath)));
    return outcomes;
  }
  // The path is merely named here. A test that needs the folder before restoring makes it,
  // directly or by writing a file below it.
  fs::path out_ = home_.root() / "out";
  std::vector<catalogue::CatalogueRecord> records_;
};

// a.txt has a copy on two levels with different bytes, so reading "before" proves that level 1 was
// used. The target keeps drives apart by a folder for each letter: C:\Documents lands in
// out/C/Documents, and the D: file in out/D/Music.
TEST_F(RestoreTest, ALevelComesBackIntoAFolderWithBytesTimesAndAttributes) {
  AddCopy(0, "Internal", "Documents/a.txt", "now");
  AddCopy(1, "Internal", "Documents/a.txt", "before");
  AddCopy(1, "MemoryCard", "Music/song.mp3", "la", u'D');
  AddEmptyFolder(1, "Internal", "Documents/Empty");
  const std::u16string copy = CopyPc(1, "Internal", "Documents/a.txt");
  // The attributes are set on the copy, from where the restore must carry them over. The read-only
  // one also prepares the second restore below, which has to replace a read-only file.
  ASSERT_EQ(files::SetFileAttributes(copy, files::FILE_ATTRIBUTE_READONLY | files::FILE_ATTRIBUTE_ARCHIVE), ERROR_SUCCESS);
  fs::create_directories(out_);
  auto target = MakeFolderTarget(files::HostToPcPath(out_));

  const RestoreReport report = RestoreTo({u"C:\\Documents", u"*.mp3"}, 1, *target);
  EXPECT_EQ(Outcomes(report), (std::vector<std::string>{"restored C:\\Documents\\a.txt", "restored C:\\Documents\\Empty",
                                                        "restored D:\\Music\\song.mp3"}));
  EXPECT_TRUE(report.Complete());
  EXPECT_EQ(ReadBytes(out_ / "C/Documents/a.txt"), "before");
  EXPECT_EQ(ReadBytes(out_ / "D/Music/song.mp3"), "la");
  EXPECT_TRUE(fs::is_directory(out_ / "C/Documents/Empty"));
  EXPECT_EQ(fs::last_write_time(out_ / "C/Documents/a.txt"), fs::last_write_time(CopyHost(1, "Internal", "Documents/a.txt")));
  DWORD attributes = 0;
  ASSERT_EQ(files::GetFileAttributes(files::HostToPcPath(out_ / "C/Documents/a.txt"), &attributes), ERROR_SUCCESS);
  // The mask keeps the six lowest bits, 0x01 to 0x20, which include read-only and archive; higher
  // bits that the host may report do not disturb the comparison.
  EXPECT_EQ(attributes & 0x3F, files::FILE_ATTRIBUTE_READONLY | files::FILE_ATTRIBUTE_ARCHIVE);
  // "before" is 6 bytes and "la" 2; the empty folder adds nothing.
  EXPECT_EQ(report.BytesRestored(), 8u);

  // Again: a read-only file in the way is replaced like any other.
  EXPECT_TRUE(RestoreTo({u"C:\\Documents\\a.txt"}, 0, *target).Complete());
  EXPECT_EQ(ReadBytes(out_ / "C/Documents/a.txt"), "now");
}

// Three files, three cases: a damaged copy, a target file newer than its copy and one older than
// its copy. They go through a dry run, a plain restore and a restore with overwrite.
TEST_F(RestoreTest, NewerFilesAndDamagedCopiesAreLeftUnlessOverwriteIsGiven) {
  AddCopy(0, "Internal", "new.txt", "copy");
  AddCopy(0, "Internal", "damaged.txt", "good");
  AddCopy(0, "Internal", "older.txt", "copy");
  // "bad!" is as long as "good", so the size does not give the damage away; the contents have to
  // be checked.
  WriteBytes(CopyHost(0, "Internal", "damaged.txt"), "bad!");
  WriteBytes(out_ / "C/new.txt", "newer on the target");
  WriteBytes(out_ / "C/older.txt", "older on the target");
  // Dates the file an hour before its copy, which makes it replaceable. new.txt keeps the time of
  // its writing, after its copy was added.
  fs::last_write_time(out_ / "C/older.txt", fs::last_write_time(CopyHost(0, "Internal", "older.txt")) - std::chrono::hours(1));
  auto target = MakeFolderTarget(files::HostToPcPath(out_));

  // A dry run gives the outcome a real one would have: older.txt is reported as restored although
  // it is not written, and the damage is found already here.
  RestoreReport report = RestoreTo({u"*.txt"}, 0, *target, {false, true});  // a dry run first
  EXPECT_EQ(Outcomes(report), (std::vector<std::string>{"damaged C:\\damaged.txt", "kept-newer C:\\new.txt",
                                                        "restored C:\\older.txt"}));
  EXPECT_EQ(ReadBytes(out_ / "C/older.txt"), "older on the target") << "a dry run writes nothing";
  EXPECT_FALSE(fs::exists(out_ / "C/damaged.txt"));

  report = RestoreTo({u"*.txt"}, 0, *target);
  EXPECT_FALSE(report.Complete());
  EXPECT_EQ(ReadBytes(out_ / "C/new.txt"), "newer on the target");
  EXPECT_EQ(ReadBytes(out_ / "C/older.txt"), "copy");
  // The items come in path order, so the first one is damaged.txt.
  EXPECT_NE(report.items[0].detail.find("checksum"), std::string::npos) << report.items[0].detail;

  // With overwrite a damaged copy is written as it is: the outcome says restored, and the file
  // holds "bad!".
  report = RestoreTo({u"*.txt"}, 0, *target, {true, false});
  EXPECT_EQ(Outcomes(report), (std::vector<std::string>{"restored C:\\damaged.txt", "restored C:\\new.txt",
                                                        "restored C:\\older.txt"}));
  EXPECT_EQ(ReadBytes(out_ / "C/new.txt"), "copy");
  EXPECT_EQ(ReadBytes(out_ / "C/damaged.txt"), "bad!");
}

// The second record goes straight into the catalogue with ".." in its path. Joined unchecked below
// out/inner, the path C/../../secret would end at out/secret, and without the drive's folder
// ../../secret would end beside out. Both places are checked at the end.
TEST_F(RestoreTest, ARecordWhoseNamesLeaveTheTargetIsRefused) {
  AddCopy(0, "Internal", "x/a.txt", "a");
  WriteBytes(data_ / "secret", "s");
  ASSERT_TRUE(catalogue_.AddFileRecord(set_.LevelFolder(0) + u"\\Internal\\..\\..\\secret", u"C:\\..\\..\\secret", kDevice,
                                       u"Text", 115, u"v"));
  auto target = MakeFolderTarget(files::HostToPcPath(out_ / "inner"));
  const RestoreReport report = RestoreTo({u"*"}, 0, *target);
  // The refused record still gets its item, counted as failed, and does not stop the restore of
  // the other one.
  ASSERT_EQ(report.items.size(), 2u);
  EXPECT_EQ(report.Count(RestoreItem::Outcome::kFailed), 1u);
  EXPECT_FALSE(fs::exists(out_ / "secret"));
  EXPECT_FALSE(fs::exists(home_.root() / "secret"));
}

// b.txt exists at level 2 alone, so it is unmatched at level 0 with {2} as the hint; c.txt is on
// no level and its list is empty. The unmatched patterns keep the order in which they were given.
TEST_F(RestoreTest, PatternsThatMatchNothingAtTheLevelAreNamedWithTheLevelsThatHoldThem) {
  AddCopy(0, "Internal", "a.txt", "0");
  AddCopy(2, "Internal", "b.txt", "2");
  const auto records = Records();
  const RestorePlan plan = PlanRestore(records, {HandsetPattern(u"a.txt"), HandsetPattern(u"b.txt"), HandsetPattern(u"c.txt")}, 0);
  ASSERT_EQ(plan.records.size(), 1u);
  ASSERT_EQ(plan.unmatched.size(), 2u);
  EXPECT_EQ(plan.unmatched[0].pattern, u"b.txt");
  EXPECT_EQ(plan.unmatched[0].levelsHoldingIt, (std::vector<std::int16_t>{2}));
  EXPECT_TRUE(plan.unmatched[1].levelsHoldingIt.empty());
}

// The handset is a folder here, so what the restore sends through the link can be read back as
// files below it.
TEST_F(RestoreTest, OntoTheHandsetThroughTheDeviceLink) {
  const fs::path handset = home_.root() / "handset";
  // The handset's name holds a tab where the copy's name below holds a space. Restore must take
  // the two for one file.
  WriteBytes(handset / "C/Documents/Notes\tdraft.txt", "changed on the handset");
  WriteBytes(handset / "C/Documents/locked.txt", "old");
  // locked.txt is made read-only and then dated 30 days back: its age allows the replacement, and
  // the missing write permission is the obstacle under test.
  fs::permissions(handset / "C/Documents/locked.txt", fs::perms::owner_write, fs::perm_options::remove);
  fs::last_write_time(handset / "C/Documents/locked.txt", fs::file_time_type::clock::now() - std::chrono::hours(24 * 30));
  AddCopy(0, "Internal", "Documents/Notes draft.txt", "the note");
  AddCopy(0, "Internal", "Documents/locked.txt", "new");
  AddCopy(0, "Internal", "Documents/Deep/Down/c.txt", "deep");
  auto registration = handset::RegisterFolderHandsetClasses(handset);
  ASSERT_TRUE(SUCCEEDED(registration.status())) << registration.error();
  ComPtr<IDeviceLink> link;
  ASSERT_TRUE(SUCCEEDED(CreateDeviceLink(&link)));
  auto target = MakeHandsetTarget(link);

  // The handset's own note is newer than the copy: it is kept.
  RestoreReport report = RestoreTo({u"C:\\Documents"}, 0, *target);
  EXPECT_EQ(Outcomes(report), (std::vector<std::string>{"restored C:\\Documents\\Deep\\Down\\c.txt",
                                                        "restored C:\\Documents\\locked.txt",
                                                        "kept-newer C:\\Documents\\Notes draft.txt"}));
  EXPECT_EQ(ReadBytes(handset / "C/Documents/Deep/Down/c.txt"), "deep") << "missing folders are made";
  EXPECT_EQ(ReadBytes(handset / "C/Documents/locked.txt"), "new") << "a read-only file is replaced";
  EXPECT_EQ(LastWrite(handset / "C/Documents/Deep/Down/c.txt"), LastWrite(CopyHost(0, "Internal", "Documents/Deep/Down/c.txt")));
  // The item's handsetPath shows the record's spelling with the space, while target shows the name
  // found on the handset, with the tab.
  EXPECT_EQ(report.items[2].target, u"C:\\Documents\\Notes\tdraft.txt") << "the handset's own spelling";

  // Overwriting must write into the file with the tab. A second file spelled with the space would
  // mean that the match was lost on the way.
  report = RestoreTo({u"Notes draft.txt"}, 0, *target, {true, false});
  EXPECT_TRUE(report.Complete());
  EXPECT_EQ(ReadBytes(handset / "C/Documents/Notes\tdraft.txt"), "the note");
  EXPECT_FALSE(fs::exists(handset / "C/Documents/Notes draft.txt"));
}

// Enough folders that their files are restored several folders at a time, in more than one
// batch: each item still comes back in the plan's order, with its own outcome, and the counts
// hold without the items being kept.
TEST_F(RestoreTest, ManyFoldersAtOnceKeepTheirOrderAndEachOutcome) {
  constexpr int kFolders = 70;
  std::vector<std::string> expected;
  for (int f = 0; f < kFolders; ++f) {
    // The number is padded to two digits so that text order is number order. Without it f10 would
    // sort before f2, and the expected list would not follow the plan. It also makes the contents
    // equally long, which the byte count below relies on.
    const std::string folder = "Docs/f" + std::string(f < 10 ? "0" : "") + std::to_string(f);
    for (const char* name : {"a.txt", "b.txt"}) {
      AddCopy(0, "Internal", folder + "/" + name, folder + name);
      std::string handset = "C:\\" + folder + "\\" + name;
      std::replace(handset.begin(), handset.end(), '/', '\\');
      expected.push_back("restored " + handset);
    }
  }
  WriteBytes(CopyHost(0, "Internal", "Docs/f10/a.txt"), "changed!!!!!");  // damaged
  fs::create_directories(out_ / "C/Docs/f50/b.txt");                       // a folder in the way
  WriteBytes(out_ / "C/Docs/f60/a.txt", "newer");                          // newer than the copy
  // Two entries a folder put a.txt of folder f at 2f and b.txt at 2f + 1: f10/a.txt is 20,
  // f50/b.txt is 101 and f60/a.txt is 120.
  expected[20] = "damaged C:\\Docs\\f10\\a.txt";
  expected[101] = "failed C:\\Docs\\f50\\b.txt";
  expected[120] = "kept-newer C:\\Docs\\f60\\a.txt";

  records_ = Records();
  const RestorePlan plan = PlanRestore(records_, {HandsetPattern(u"C:\\Docs")}, 0);
  auto target = MakeFolderTarget(files::HostToPcPath(out_));
  std::vector<std::string> outcomes;
  // The items arrive through the callback and are not kept in the report. The callback appends
  // without a lock, so it depends on being called for one item at a time, in the plan's order.
  const RestoreReport report = RestoreEach(set_, plan, *target, {}, {}, [&](const RestoreItem& item) {
    outcomes.push_back(OutcomeName(item.outcome) + (" " + text::ToUtf8Lossy(item.handsetPath)));
  });
  EXPECT_EQ(outcomes, expected);
  EXPECT_TRUE(report.items.empty());
  // 140 files less the damaged, the failed and the kept one leave 137.
  EXPECT_EQ(report.Count(RestoreItem::Outcome::kRestored), 2u * kFolders - 3);
  EXPECT_EQ(report.Count(RestoreItem::Outcome::kDamaged), 1u);
  EXPECT_EQ(report.Count(RestoreItem::Outcome::kFailed), 1u);
  EXPECT_EQ(report.Count(RestoreItem::Outcome::kKeptNewer), 1u);
  EXPECT_FALSE(report.Complete());
  // Each file holds its folder and name, 13 bytes as in "Docs/f00a.txt", so 137 restored files
  // make 1781 bytes.
  EXPECT_EQ(report.BytesRestored(), (2u * kFolders - 3) * std::string("Docs/f00a.txt").size());
  EXPECT_EQ(ReadBytes(out_ / "C/Docs/f69/b.txt"), "Docs/f69b.txt");
  EXPECT_FALSE(fs::exists(out_ / "C/Docs/f10/a.txt"));
  EXPECT_EQ(ReadBytes(out_ / "C/Docs/f60/a.txt"), "newer");
}

}  // namespace
}  // namespace dab::tools::test
