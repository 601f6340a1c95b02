// The scan through the interface against the folder handset: the handset's version and
// exclusion files, the time rule on real PC files, special names, TABs, vanished folders, and
// the handset's faults.

#include <gmock/gmock.h>

#include <unistd.h>

#include <map>

#include "engine/core/pc_paths.h"
#include "engine/scan/exclusion_files.h"
#include "engine/fixtures/handset_engine_fixture.h"

namespace dab::engine::testing {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::UnorderedElementsAre;

class HandsetScanTest : public HandsetEngineTest {
 protected:
  // Sits well inside a minute, so a PC copy a few seconds either side of 10:30:20 still falls in
  // minute 10:30 and the offset in seconds alone decides whether it is current.
  const FILETIME t_ = At(10, 30, 20);
  // The arithmetic is done in FILETIME ticks; a negative count gives an earlier time, so Later(-1)
  // is 10:30:19.
  FILETIME Later(int seconds) { return time::FromTicks(time::ToTicks(t_) + seconds * time::kTicksPerSecond); }
};

TEST_F(HandsetScanTest, ReadsTheHandsetsVersionAndExclusionFiles) {
  handset_.File("Z/system/data/version.txt", "V 6.01 (build 99)\r\nsecond line\r\n");
  handset_.File("C/system/exclusion_lang.01", "c:\\documents\\secret\\\r\nc:\\notes.txt.old\r\n");
  handset_.File("C/system/exclusion_lang.07", "c:\\temp\\");
  handset_.File("C/system/exclusion_system.dat", "c:\\system\\");
  handset_.File("C/Documents/secret/plan.doc", "p", t_);
  handset_.File("C/Documents/open.doc", "o", t_);
  handset_.File("C/notes.txt", "n", t_);
  handset_.File("C/temp/x.tmp", "x", t_);
  Connect();
  EXPECT_EQ(Scan(), 0);
  // Only the first line counts as the version, and its CR LF arrives as a single newline that
  // stays in the string.
  EXPECT_EQ(state_->HandsetVersion, u"V 6.01 (build 99)\n");
  // The order is part of the check: the language files by number, 01 before 07, then the system
  // file, with the lines of each file in their own order.
  EXPECT_THAT(state_->ExclusionList.Entries(),
              ElementsAre(u"c:\\documents\\secret\\", u"c:\\notes.txt.old", u"c:\\temp\\", u"c:\\system\\"));
  // notes.txt is left out although the entry reads c:\notes.txt.old, so an entry that runs on past
  // a file's path still covers that file.
  EXPECT_THAT(PathsOf(state_->CopyList), ElementsAre(u"C:\\Documents\\open.doc"));
  // The temporary copy is this process's own, and gone.
  EXPECT_EQ(ExclusionTempFile(), u"C:\\excltemp-" + text::FormatUnsigned(static_cast<unsigned>(getpid())) + u".dat");
  std::filesystem::path temp;
  ASSERT_EQ(files::MapToHost(ExclusionTempFile(), &temp), 0u);
  EXPECT_FALSE(std::filesystem::exists(temp));
  // A name without the process id would be shared by test processes running at the same time, so
  // that plain name must not turn up either.
  EXPECT_FALSE(std::filesystem::exists(temp.parent_path() / "excltemp.dat"));

  // A second scan appends the handset's entries again; the answers stay the same.
  engine_->ClearSession();
  EXPECT_EQ(Scan(), 0);
  // ClearSession leaves the exclusion list alone, so the four entries are joined by the same four.
  // CopyList does start afresh, since it again holds one path.
  EXPECT_EQ(state_->ExclusionList.Entries().size(), 8u);
  EXPECT_THAT(PathsOf(state_->CopyList), ElementsAre(u"C:\\Documents\\open.doc"));
}

TEST_F(HandsetScanTest, ComparesWithThePcCopyByTheTimeRule) {
  // The copies hold "copy": the same size as these handset files, except sizeOnly's.
  for (const char* name : {"same", "plus2", "plus3", "minus1"}) handset_.File(std::string("C/") + name, "h..h", t_);
  // One second before its copy's 11:00:00, which would be within the two allowed seconds, but the
  // two times lie in different minutes, so the file is fetched again.
  handset_.File("C/minute", "h..h", At(10, 59, 59));
  handset_.File("C/sizeOnly", "a much longer content", t_);
  PcFile("Backup/Internal/same", t_);
  PcFile("Backup/Internal/plus2", Later(2));
  PcFile("Backup/Internal/plus3", Later(3));
  PcFile("Backup/Internal/minus1", Later(-1));
  PcFile("Backup/Internal/MINUTE", At(11, 0, 0));  // names match without regard to case
  PcFile("Backup/Internal/sizeOnly", t_);
  Connect();
  EXPECT_EQ(Scan(), 0);
  // A copy of another size is out of date whatever the times say.
  EXPECT_THAT(PathsOf(state_->CopyList),
              UnorderedElementsAre(u"C:\\plus3", u"C:\\minus1", u"C:\\minute", u"C:\\sizeOnly"));
  // The same four paths as in CopyList: each has an older copy on the PC, which has to be archived
  // before the new file takes its place.
  EXPECT_THAT(PathsOf(state_->ArchiveList),
              UnorderedElementsAre(u"C:\\plus3", u"C:\\minus1", u"C:\\minute", u"C:\\sizeOnly"));
}

// The scan walks the PC's copies without the attributes they keep beside their status; what it
// lists for archiving and removal still carries each copy's whole attributes.
TEST_F(HandsetScanTest, ArchivedCopiesCarryTheirWholeAttributes) {
  handset_.File("C/changed.txt", "h..h", t_);
  handset_.File("C/same.txt", "h..h", t_);
  // A file on the handset and a folder on the PC under one name: the folder is archived and the
  // file is fetched.
  handset_.File("C/inTheWay", "h..h", t_);
  PcFile("Backup/Internal/changed.txt", Later(5));
  PcFile("Backup/Internal/same.txt", t_);
  PcFile("Backup/Internal/gone.txt", t_);
  PcFolder("Backup/Internal/inTheWay");
  // The vanished folder has a subfolder, yet the archive list expected below names goneFolder
  // alone, because archiving the top folder takes its contents along.
  PcFolder("Backup/Internal/goneFolder/inner");
  const struct {
    const char16_t* name;
    DWORD set;
  } copies[] = {
      {u"changed.txt", files::FILE_ATTRIBUTE_HIDDEN | files::FILE_ATTRIBUTE_ARCHIVE},
      {u"same.txt", files::FILE_ATTRIBUTE_HIDDEN},
      {u"gone.txt", files::FILE_ATTRIBUTE_SYSTEM | files::FILE_ATTRIBUTE_READONLY},
      {u"inTheWay", files::FILE_ATTRIBUTE_HIDDEN},
      {u"goneFolder", files::FILE_ATTRIBUTE_SYSTEM | files::FILE_ATTRIBUTE_READONLY},
  };
  // The expected values are read back from the file system, not taken from the table, because a
  // folder's attributes include bits that the table does not set.
  std::map<std::u16string, DWORD> whole;  // handset path: the copy's attributes
  for (const auto& copy : copies) {
    const std::u16string pc = dataPc_ + u"\\Backup\\Internal\\" + copy.name;
    ASSERT_EQ(files::SetFileAttributes(pc, copy.set), 0u);
    DWORD attributes = 0;
    ASSERT_EQ(files::GetFileAttributes(pc, &attributes), 0u);
    // Tested only for copies given the system bit, so the first to reach it is gone.txt. Without
    // that bit kept, the comparison could not tell whole attributes from partial ones.
    if ((attributes & files::FILE_ATTRIBUTE_SYSTEM) == 0 && (copy.set & files::FILE_ATTRIBUTE_SYSTEM) != 0)
      GTEST_SKIP() << "the file system keeps no hidden or system bits here";
    whole[std::u16string(u"C:\\") + copy.name] = attributes;
  }
  Connect();
  EXPECT_EQ(Scan(), 0);
  // Keying by path makes the comparison independent of the order in which the scan lists the
  // copies.
  std::map<std::u16string, DWORD> archived;
  for (const FileEntry& entry : state_->ArchiveList) archived[entry.path] = entry.attributes;
  std::map<std::u16string, DWORD> removed;
  for (const FileEntry& entry : state_->RemovalList) removed[entry.path] = entry.attributes;
  // same.txt is the one copy missing here: its size and time match the handset's file, so nothing
  // replaces it.
  EXPECT_EQ(archived, (std::map<std::u16string, DWORD>{{u"C:\\changed.txt", whole[u"C:\\changed.txt"]},
                                                       {u"C:\\gone.txt", whole[u"C:\\gone.txt"]},
                                                       {u"C:\\goneFolder", whole[u"C:\\goneFolder"]},
                                                       {u"C:\\inTheWay", whole[u"C:\\inTheWay"]}}));
  // Only the vanished file is in this list. changed.txt and inTheWay still have a handset file of
  // that name, and goneFolder appears in the archive list but not here.
  EXPECT_EQ(removed, (std::map<std::u16string, DWORD>{{u"C:\\gone.txt", whole[u"C:\\gone.txt"]}}));
  EXPECT_THAT(PathsOf(state_->CopyList), UnorderedElementsAre(u"C:\\changed.txt", u"C:\\inTheWay"));
}

// clpboard.cbd has no PC copy and is still not fetched. The two .dat files follow the ordinary
// rule: smsreast.dat differs in size and time, wapreast.dat in neither.
TEST_F(HandsetScanTest, SpecialNamesAndTabs) {
  handset_.File("C/clpboard.cbd", "new", t_);
  handset_.File("C/smsreast.dat", "changed", t_);
  handset_.File("C/wapreast.dat", "same", t_);  // as long as the copy's "copy"
  handset_.File("C/Tab\tName.txt", "t", t_);
  // Four bytes, as long as the "copy" stored under "Old Tab.txt", so this file counts as unchanged
  // and stays out of CopyList.
  handset_.File("C/Old\tTab.txt", "tttt", t_);
  PcFile("Backup/Internal/smsreast.dat", Later(-60));
  PcFile("Backup/Internal/wapreast.dat", t_);
  PcFile("Backup/Internal/Old Tab.txt", t_);
  Connect();
  EXPECT_EQ(Scan(), 0);
  // The handset path keeps the handset's name, so that the fetch finds the file; its PC copy has a
  // space for the TAB, and an existing copy under that name counts as the file's copy.
  EXPECT_THAT(PathsOf(state_->CopyList), UnorderedElementsAre(u"C:\\smsreast.dat", u"C:\\Tab\tName.txt"));
  EXPECT_EQ(BackupPath(u"C:\\Tab\tName.txt"), dataPc_ + u"\\Backup\\Internal\\Tab Name.txt");
}

// Folder matching must use the mapped PC name. Comparing the raw names would list the folder both
// for creation and for removal, though the PC already has it.
TEST_F(HandsetScanTest, AnEmptyFolderWithATabMatchesItsPcCopy) {
  handset_.Folder("C/Empty\tDir");
  PcFolder("Backup/Internal/Empty Dir");
  Connect();
  EXPECT_EQ(Scan(), 0);
  EXPECT_THAT(PathsOf(state_->HandsetEmptyFolders), ElementsAre(u"C:\\Empty\tDir"));
  EXPECT_THAT(PathsOf(state_->FoldersToCreate), IsEmpty());
  EXPECT_THAT(PathsOf(state_->FoldersToRemove), IsEmpty());
}

TEST_F(HandsetScanTest, VanishedFoldersWithoutArchiveLevelsAreRemoved) {
  // Stored as text and set before Connect, so that the engine finds the value when the scan runs.
  SetText(std::u16string(kDeviceKey) + u"\\EngineSettings\\Backup", u"NumArchiveLevels", u"0");
  handset_.File("C/kept.txt", "kkkk", t_);
  PcFile("Backup/Internal/kept.txt", t_);
  PcFile("Backup/Internal/gone/inner.txt", t_);
  PcFile("Backup/Internal/gone.txt", t_);
  Connect();
  EXPECT_EQ(Scan(), 0);
  EXPECT_EQ(state_->NumArchiveLevels, 0);
  // The vanished folder stands for everything in it: C:\gone is listed, and gone\inner.txt gets no
  // entry of its own.
  EXPECT_THAT(PathsOf(state_->ArchiveList), UnorderedElementsAre(u"C:\\gone", u"C:\\gone.txt"));
  // With zero levels the vanished folder is listed for removal as well as the file, and both
  // remain in the archive list.
  EXPECT_THAT(PathsOf(state_->RemovalList), UnorderedElementsAre(u"C:\\gone", u"C:\\gone.txt"));
}

// Full holds a file and so is in none of the lists. Both is empty on either side, so it is listed
// for each but neither created nor removed.
TEST_F(HandsetScanTest, EmptyFoldersOnEitherSide) {
  handset_.Folder("C/Empty");
  handset_.Folder("C/Both");
  handset_.File("C/Full/x.txt", "x", t_);
  PcFolder("Backup/Internal/Both");
  PcFolder("Backup/Internal/PcOnly");
  Connect();
  EXPECT_EQ(Scan(), 0);
  EXPECT_THAT(PathsOf(state_->HandsetEmptyFolders), UnorderedElementsAre(u"C:\\Empty", u"C:\\Both"));
  EXPECT_THAT(PathsOf(state_->PcEmptyFolders), UnorderedElementsAre(u"C:\\Both", u"C:\\PcOnly"));
  // What the handset has empty and the PC lacks is created; PcOnly, the reverse case, is removed.
  EXPECT_THAT(PathsOf(state_->FoldersToCreate), ElementsAre(u"C:\\Empty"));
  EXPECT_THAT(PathsOf(state_->FoldersToRemove), ElementsAre(u"C:\\PcOnly"));
}

TEST_F(HandsetScanTest, ARefusedListingIsAProblemAndTheOtherDrivesAreScanned) {
  handset_.File("C/c.txt", "c", t_);
  handset_.File("D/d.txt", "d", t_);
  handset_.File("Z/z.txt", "z", t_);
  handset::FaultPlan faults;
  faults.refusedListings.push_back({u'D', static_cast<handset::HandsetStatus>(-18)});  // not ready
  Connect(faults);
  EXPECT_EQ(Scan(u"CDZ"), 0);
  // The refused drive leaves its root, D:\, in CopyList to carry the problem. d.txt is never seen,
  // and Z is still scanned after the failure.
  EXPECT_THAT(PathsOf(state_->CopyList), ElementsAre(u"C:\\c.txt", u"D:\\", u"Z:\\z.txt"));
  // The handset's status -18 is reported as 21, the Windows code for a device that is not ready.
  EXPECT_THAT(Problems(), ElementsAre(std::make_tuple(WORD{4}, LONG{21}, std::u16string(u"D:\\"))));
}

TEST_F(HandsetScanTest, TruncatedOrDamagedListingsEndTheScanWith38) {
  for (int i = 0; i < 20; ++i) handset_.File("C/folder/file" + std::to_string(i) + ".txt", "x", t_);
  for (bool corrupt : {false, true}) {
    // A new plan for each pass keeps the faults apart, so 38 has to come from each of them alone.
    handset::FaultPlan faults;
    if (corrupt) {
      faults.corruptCompressed = true;
    } else {
      faults.truncateAt = 100;
    }
    Connect(faults);
    EXPECT_EQ(Scan(), 38) << (corrupt ? "corrupt" : "truncated");
  }
}

TEST_F(HandsetScanTest, HostileNamesNeverReachThePc) {
  handset_.File("C/ok.txt", "o", t_);
  handset::FaultPlan faults;
  // The explicit length of 5 keeps the NUL and the x after it; without it the string would end at
  // "nul".
  for (const std::u16string& name : {std::u16string(u".."), std::u16string(u"..\\..\\outside"), std::u16string(u"a/b"),
                                     std::u16string(u"x:y"), std::u16string(u"nul\0x", 5), std::u16string()}) {
    // Each name is listed as a file and as a folder, since the two take different ways through the
    // scan: 6 names make 12 entries, and the overlong one below makes 13.
    faults.extraEntries.push_back({u"C:\\", name, false});
    faults.extraEntries.push_back({u"C:\\", name, true});
  }
  faults.extraEntries.push_back({u"C:\\", std::u16string(300, u'n'), false});
  Connect(faults);
  EXPECT_EQ(Scan(), 0);
  std::size_t refused = 0;
  for (const FileEntry& entry : state_->CopyList) {
    if (entry.refusedByScan) {
      ++refused;
      EXPECT_EQ(entry.problemKind, kProblemTransfer);
      // 123 is the Windows code for an invalid name and 206 for one that is too long. A bad name
      // gets one of these and not the 183 of a duplicate, although each is listed twice.
      EXPECT_THAT(entry.problemCode, ::testing::AnyOf(123u, 206u));
      continue;
    }
    const std::u16string pc = BackupPath(entry.path);
    EXPECT_TRUE(pc.starts_with(dataPc_ + u"\\Backup\\Internal\\")) << text::ToUtf8Lossy(pc);
  }
  EXPECT_EQ(refused, 13u);
  EXPECT_THAT(PathsOf(state_->CopyList), Contains(u"C:\\ok.txt"));
  // The refused folders must not slip in here, because folders in this list can be created on the
  // PC.
  EXPECT_THAT(PathsOf(state_->HandsetEmptyFolders), IsEmpty());
  EXPECT_EQ(Problems().size(), 13u);
}

// Two entries of one folder whose names differ only in case (or by a TAB against a space) would
// share one PC copy: the later one is refused, so no handset file is silently left without one.
TEST_F(HandsetScanTest, ASecondEntryWithTheSamePcNameIsRefused) {
  handset_.File("C/Notes.txt", "first", t_);
  handset::FaultPlan faults;
  faults.extraEntries.push_back({u"C:\\", u"NOTES.TXT", false});
  // This empty folder takes the PC name "Tab Name", so the file after it is refused although one
  // is a folder and the other a file.
  faults.extraEntries.push_back({u"C:\\", u"Tab Name", true});
  faults.extraEntries.push_back({u"C:\\", u"Tab\tname", false});
  Connect(faults);
  EXPECT_EQ(Scan(), 0);
  std::vector<std::u16string> fetched, refused;
  for (const FileEntry& entry : state_->CopyList) {
    (entry.refusedByScan ? refused : fetched).push_back(entry.path);
    if (entry.refusedByScan) {
      EXPECT_EQ(entry.problemCode, 183u);
    }
  }
  // The folder that kept its name is not here, since CopyList holds no accepted empty folders.
  EXPECT_THAT(fetched, ElementsAre(u"C:\\Notes.txt"));
  // A refused entry shows its control characters, the TAB too, as "?".
  EXPECT_THAT(refused, ::testing::UnorderedElementsAre(u"C:\\NOTES.TXT", u"C:\\Tab?name"));
}

// The handset's file type goes into the catalogue, which keeps valid UTF-16 only.
TEST_F(HandsetScanTest, AFileTypeWithALoneSurrogateIsKeptWithU_FFFDInItsPlace) {
  handset_.Folder("C");
  handset::FaultPlan faults;
  // 0xDA00 is the first half of a surrogate pair with no second half after it, which is not valid
  // UTF-16.
  faults.extraEntries.push_back({u"C:\\", u"typed.txt", false, 0, 1, u"Type" + std::u16string(1, char16_t(0xDA00))});
  Connect(faults);
  EXPECT_EQ(Scan(), 0);
  ASSERT_EQ(state_->CopyList.size(), 1u);
  EXPECT_EQ(state_->CopyList[0].fileType, u"Type\uFFFD");
}

TEST_F(HandsetScanTest, CancellingEndsTheScanWith1) {
  for (int i = 0; i < 5; ++i) handset_.File("C/f" + std::to_string(i) + "/x.txt", "x", t_);
  Connect();
  // Cancels partway through the five folders. The checks allow any count below five, so they do
  // not depend on how often the scan reports progress.
  progress_->cancelAtCall = 6;
  EXPECT_EQ(Scan(), 1);
  EXPECT_LT(state_->CopyList.size(), 5u);
  EXPECT_THAT(state_->PcEmptyFolders, IsEmpty());
}

TEST_F(HandsetScanTest, RecordsTheLinkSpeedAndTheFileDetails) {
  // The manifest supplies both the link speed and the type text, which is looked up by the
  // extension "doc".
  handset_.Manifest("[handset]\nbaud = 57600\n[types]\ndoc = Word\n");
  handset_.File("C/a.doc", "abc", t_);
  Connect();
  EXPECT_EQ(Scan(), 0);
  EXPECT_EQ(state_->CurrentBaudRate, 57600);
  ASSERT_EQ(state_->CopyList.size(), 1u);
  const FileEntry& entry = state_->CopyList[0];
  EXPECT_EQ(entry.size, 3u);
  EXPECT_EQ(entry.fileType, u"Word");
  EXPECT_EQ(entry.modified, t_);
  EXPECT_EQ(state_->BytesToCopy, 3);
}

}  // namespace
}  // namespace dab::engine::testing
