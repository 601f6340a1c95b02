// The scan against a scripted handset and an in-memory PC: the classification of every entry,
// the empty folders, and the problems the scan reports instead of taking an entry.

#include <gmock/gmock.h>

#include "engine/fixtures/scan_fixture.h"

namespace dab::engine::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// Runs whole scans against listings built in memory and checks the lists left in state_. A test
// first puts the PC's items into link_ and a listing or raw reply for each drive it needs, then
// calls Scan, which compares the two sides and fills the copy, archive, removal and empty-folder
// lists. A refused entry or drive is recorded with its problem and Scan still returns 0, while a
// listing that breaks off or is damaged ends it with 38. Lists stay filled after a scan, so a test
// that checks them again after another scan clears them first.
class ScanTest : public ScanFixture {
 protected:
  const FILETIME t_ = TimeAt(10, 30, 20);
  // Works in ticks, so a negative count gives an earlier time: Later(-1) is 10:30:19.
  FILETIME Later(int seconds) { return time::FromTicks(time::ToTicks(t_) + seconds * time::kTicksPerSecond); }
  std::u16string Pc(const std::u16string& rest) { return std::u16string(kPcRoot) + u"\\" + rest; }
};

TEST_F(ScanTest, SortsEveryEntryIntoItsList) {
  // A PC copy up to two seconds newer than the handset's file still counts as the same, so
  // same.txt lands in no list. One second older, as for changed.txt, is already out of date.
  link_->AddPcFile(Pc(u"same.txt"), Later(2), 20);
  link_->AddPcFile(Pc(u"changed.txt"), Later(-1), 30);
  link_->AddPcFile(Pc(u"grown.txt"), t_, 20);  // the size changed, the time did not: out of date
  // The next two are clashes of kind: a folder where the handset has a file, and a file where it
  // has a folder. In both, the PC item is archived to clear the name, and the handset's file, or
  // the file inside its folder, is fetched.
  link_->AddPcFolder(Pc(u"fileVsFolder"));
  link_->AddPcFile(Pc(u"folderVsFile"), t_);
  link_->AddPcFile(Pc(u"gone.txt"), t_);
  link_->AddPcFolder(Pc(u"goneFolder"));
  // Spelled DOCS here and Docs on the handset. Matching ignores case, so neither the folder nor
  // Old.doc shows up as new or as gone.
  link_->AddPcFolder(Pc(u"DOCS"));
  link_->AddPcFile(Pc(u"DOCS\\Old.doc"), t_);
  link_->AddPcFile(Pc(u"smssegst.dat"), Later(-60));
  link_->AddPcFile(Pc(u"tab name.txt"), t_);
  SetListing(u'C', {File(u"new.txt", t_, 10), File(u"same.txt", t_, 20), File(u"changed.txt", t_, 30),
                    File(u"grown.txt", t_, 99999), File(u"fileVsFolder", t_, 40),
                    Folder(u"folderVsFile", {File(u"inner.txt", t_, 50)}),
                    Folder(u"Docs", {File(u"old.doc", t_)}), File(u"clpboard.cbd", t_, 60),
                    File(u"smssegst.dat", t_, 70), File(u"tab\tname.txt", t_), File(u"new\ttab.txt", t_, 1)});

  EXPECT_EQ(Scan(), 0);
  // The order is that of the listing, with a folder's files at the folder's place. clpboard.cbd
  // has no PC copy and is still left out, whereas smssegst.dat is treated like an ordinary changed
  // file.
  EXPECT_THAT(PathsOf(state_->CopyList),
              ElementsAre(u"C:\\new.txt", u"C:\\changed.txt", u"C:\\grown.txt", u"C:\\fileVsFolder",
                          u"C:\\folderVsFile\\inner.txt", u"C:\\smssegst.dat", u"C:\\new\ttab.txt"));
  EXPECT_THAT(PathsOf(state_->ArchiveList),
              UnorderedElementsAre(u"C:\\changed.txt", u"C:\\grown.txt", u"C:\\fileVsFolder", u"C:\\folderVsFile",
                                   u"C:\\smssegst.dat", u"C:\\gone.txt", u"C:\\goneFolder"));
  // goneFolder is archived but not listed for removal. That changes when the number of archive
  // levels is 0, as the next test shows.
  EXPECT_THAT(PathsOf(state_->RemovalList), ElementsAre(u"C:\\gone.txt"));
  // The sum covers fetched files only: the 20 bytes of same.txt and the 60 of clpboard.cbd are
  // missing from it.
  EXPECT_EQ(state_->BytesToCopy, 10 + 30 + 99999 + 40 + 50 + 70 + 1);
  // Entry 1 is changed.txt. Its time must be the handset's t_, not the PC copy's, which is a
  // second earlier.
  const FileEntry& fetched = state_->CopyList[1];
  EXPECT_EQ(fetched.size, 30u);
  EXPECT_EQ(fetched.fileType, u"file");
  EXPECT_EQ(fetched.modified, t_);
  EXPECT_EQ(fetched.attributes, 0x20u);
  EXPECT_THAT(Problems(), IsEmpty());
}

TEST_F(ScanTest, WithoutArchiveLevelsVanishedFoldersAreRemovedToo) {
  SetRegistryText(std::u16string(kTestDeviceKey) + u"\\EngineSettings\\Backup", u"NumArchiveLevels", u"0");
  link_->AddPcFolder(Pc(u"goneFolder"));
  link_->AddPcFile(Pc(u"gone.txt"), t_);
  SetListing(u'C', {});
  EXPECT_EQ(Scan(), 0);
  EXPECT_THAT(PathsOf(state_->ArchiveList), UnorderedElementsAre(u"C:\\goneFolder", u"C:\\gone.txt"));
  EXPECT_THAT(PathsOf(state_->RemovalList), UnorderedElementsAre(u"C:\\goneFolder", u"C:\\gone.txt"));
}

TEST_F(ScanTest, ExclusionsApplyToNewItemsOnly) {
  state_->ExclusionList.Append(u"c:\\private\\");
  // An entry ending in a backslash covers what lies below that folder. An entry for a file works
  // the other way round: it excludes a path that is a prefix of it, so notes.txt is dropped, while
  // notes.txt.older, which runs past the entry, is taken.
  state_->ExclusionList.Append(u"c:\\notes.txt.old");
  link_->AddPcFolder(Pc(u"private"));
  link_->AddPcFile(Pc(u"private\\kept.txt"), Later(-10));
  SetListing(u'C', {File(u"notes.txt", t_), File(u"notes.txt.older", t_),
                    Folder(u"private", {File(u"kept.txt", t_), File(u"new.txt", t_), Folder(u"empty")}),
                    Folder(u"empty")});
  EXPECT_EQ(Scan(), 0);
  // notes.txt is a prefix of an entry; the changed copy is fetched although its folder is excluded.
  EXPECT_THAT(PathsOf(state_->CopyList), ElementsAre(u"C:\\notes.txt.older", u"C:\\private\\kept.txt"));
  // Exclusions do not keep a folder out of this list. They act one step later, where private\empty
  // is not chosen for creation.
  EXPECT_THAT(PathsOf(state_->HandsetEmptyFolders), ElementsAre(u"C:\\private\\empty", u"C:\\empty"));
  EXPECT_THAT(PathsOf(state_->FoldersToCreate), ElementsAre(u"C:\\empty"));
}

TEST_F(ScanTest, EmptyFoldersOnBothSidesMatchBelowARoot) {
  link_->AddPcFolder(Pc(u"both"));
  link_->AddPcFolder(Pc(u"pcOnly"));
  link_->AddPcFolder(Pc(u"deep"));
  link_->AddPcFolder(Pc(u"deep\\er"));
  // The folder deep holds another folder, so only deep\er counts as empty. The root is given with
  // its backslash, and the paths below it must still have just one separator.
  SetListing(u'C', {Folder(u"both"), Folder(u"handsetOnly"), Folder(u"deep", {Folder(u"er")})}, u"C:\\");
  EXPECT_EQ(Scan(), 0);
  EXPECT_THAT(PathsOf(state_->PcEmptyFolders), UnorderedElementsAre(u"C:\\both", u"C:\\pcOnly", u"C:\\deep\\er"));
  EXPECT_THAT(PathsOf(state_->HandsetEmptyFolders), ElementsAre(u"C:\\both", u"C:\\handsetOnly", u"C:\\deep\\er"));
  EXPECT_THAT(PathsOf(state_->FoldersToCreate), ElementsAre(u"C:\\handsetOnly"));
  EXPECT_THAT(PathsOf(state_->FoldersToRemove), ElementsAre(u"C:\\pcOnly"));
}

TEST_F(ScanTest, AnEmptyDriveRootIsNoEmptyFolder) {
  SetListing(u'C', {});
  EXPECT_EQ(Scan(), 0);
  EXPECT_THAT(state_->HandsetEmptyFolders, IsEmpty());
  EXPECT_THAT(state_->PcEmptyFolders, IsEmpty());
}

TEST_F(ScanTest, HostileNamesAreReportedAndNeverDescended) {
  // The explicit length keeps the embedded null; without it the string would end after "a".
  const std::u16string nul(u"a\0b", 3);
  SetListing(u'C', {File(u"..", t_), File(u".", t_), File(u"", t_), File(u"a\\b", t_), File(u"x:y", t_),
                    File(u"a/b", t_), File(nul, t_), File(u"bell\a", t_),
                    Folder(u"..", {File(u"escape.txt", t_), Folder(u"sub", {File(u"deeper.txt", t_)})}),
                    Folder(u"ok", {File(u"inside.txt", t_)})});
  EXPECT_EQ(Scan(), 0);
  std::vector<std::u16string> refused;
  for (const FileEntry& e : state_->CopyList) {
    if (!e.refusedByScan) continue;
    EXPECT_EQ(e.problemKind, kProblemTransfer);
    EXPECT_EQ(e.problemCode, ERROR_INVALID_NAME);
    refused.push_back(e.path);
  }
  // Null and bell are shown as "?", and an empty name leaves the bare root. The first ".." is the
  // file and the last the folder, whose contents add no problems of their own: eight files and one
  // folder make the nine.
  EXPECT_THAT(refused, ElementsAre(u"C:\\..", u"C:\\.", u"C:\\", u"C:\\a\\b", u"C:\\x:y", u"C:\\a/b", u"C:\\a?b",
                                   u"C:\\bell?", u"C:\\.."));
  // The rest of the listing after the refused folder is read in step.
  EXPECT_EQ(state_->CopyList.back().path, u"C:\\ok\\inside.txt");
  EXPECT_FALSE(state_->CopyList.back().refusedByScan);
  EXPECT_EQ(Problems().size(), 9u);
}

TEST_F(ScanTest, PathsTooLongForThePcAreReportedNotCut) {
  // C:\ maps to D:\Data\Backup\Internal (23 characters): names of 235 fill 259.
  const std::u16string fits(235, u'f');
  // One character more gives 23 + 1 + 236 = 260. The file x in the folder below would come to 23 +
  // 1 + 233 + 1 + 1 = 259, a length the first file is allowed, yet that branch is refused too: a
  // folder has a tighter limit than a file.
  const std::u16string tooLong(236, u'l');
  SetListing(u'C', {File(fits, t_), File(tooLong, t_), Folder(std::u16string(233, u'd'), {File(u"x", t_)})});
  EXPECT_EQ(Scan(), 0);
  ASSERT_EQ(state_->CopyList.size(), 3u);
  EXPECT_EQ(state_->CopyList[0].path, u"C:\\" + fits);
  EXPECT_FALSE(state_->CopyList[0].HasProblem());
  for (std::size_t i : {1u, 2u}) {
    EXPECT_TRUE(state_->CopyList[i].refusedByScan);
    EXPECT_EQ(state_->CopyList[i].problemCode, ERROR_FILENAME_EXCED_RANGE);
    EXPECT_LE(state_->CopyList[i].problemPath.size(), 259u);
  }
  // The handset path has only 3 + 236 = 239 characters, so substr leaves it whole: the PC path is
  // too long, not this one.
  EXPECT_EQ(state_->CopyList[1].problemPath, (u"C:\\" + tooLong).substr(0, 259));
}

TEST_F(ScanTest, AListingThatEndsEarlyStopsTheScanWith38) {
  const Bytes listing = DriveListing(u"C:\\", {File(u"a.txt", t_, 3), Folder(u"f", {File(u"b", t_), Folder(u"e")}),
                                               File(u"c.txt", t_, 4)});
  // Cuts the listing at every length from 0 to one byte short of the whole, so each field and each
  // folder end is missing once. No cut may pass for a complete listing, even one that falls
  // between two entries.
  for (std::size_t length = 0; length < listing.size(); ++length) {
    state_->ClearSessionLists();
    SetReply(u'C', Frame(0, Bytes(listing.begin(), listing.begin() + static_cast<std::ptrdiff_t>(length))));
    EXPECT_EQ(Scan(), 38) << "cut at " << length;
    EXPECT_THAT(Problems(), ElementsAre(std::make_tuple(WORD{4}, LONG{38}, std::u16string(u"C:\\"))))
        << "the drive is reported, not taken for a smaller one; cut at " << length;
  }
  // The same bytes uncut succeed, which shows that the cut alone caused the 38. The three entries
  // are a.txt, f\b and c.txt; the empty folder e is not a file to fetch.
  state_->ClearSessionLists();
  SetReply(u'C', Frame(0, listing));
  EXPECT_EQ(Scan(), 0);
  EXPECT_EQ(state_->CopyList.size(), 3u);
}

TEST_F(ScanTest, ADamagedCompressedListingIs38) {
  Bytes reply = Frame(0, DriveListing(u"C:\\", {File(u"a.txt", t_)}), /*compress=*/true);
  // XOR with 0xFF flips all eight bits, so the byte is sure to differ from the one that was sent.
  reply[reply.size() - 3] ^= 0xFF;
  SetReply(u'C', reply);
  EXPECT_EQ(Scan(), 38);
}

TEST_F(ScanTest, ARefusedDriveIsAProblemAndTheOthersAreScanned) {
  link_->drives = {{u'C', u""}, {u'D', u"Card"}, {u'E', u"Spare"}};
  link_->AddPcFolder(u"D:\\Data\\Backup\\Spare");
  SetReply(u'D', Frame(0xFF, {}));  // -1: not found
  SetListing(u'C', {File(u"c.txt", t_)});
  SetListing(u'E', {File(u"e.txt", t_)});
  EXPECT_EQ(Scan(u"CDE"), 0);
  EXPECT_THAT(PathsOf(state_->CopyList), ElementsAre(u"C:\\c.txt", u"D:\\", u"E:\\e.txt"));
  EXPECT_THAT(Problems(), ElementsAre(std::make_tuple(WORD{4}, LONG{2}, std::u16string(u"D:\\"))));
}

TEST_F(ScanTest, DriveFolderNamesAreHandsetInputToo) {
  // C with an empty name uses the folder Internal, so E clashes with it regardless of case, as G
  // does with F: code 183. D would climb out of the backup folder, and H has no name to use: code
  // 123.
  link_->drives = {{u'C', u""}, {u'D', u"..\\..\\etc"}, {u'E', u"internal"}, {u'F', u"Card"}, {u'G', u"CARD"},
                   {u'H', u""}};
  for (char16_t letter : u"CDEFGH") SetListing(letter, {File(u"x.txt", t_)});
  EXPECT_EQ(Scan(u"CDEFGH"), 0);
  EXPECT_THAT(state_->DriveLetters, ElementsAre(u"C", u"F"));
  EXPECT_THAT(Problems(), ElementsAre(std::make_tuple(WORD{4}, LONG{123}, std::u16string(u"D:\\")),
                                      std::make_tuple(WORD{4}, LONG{183}, std::u16string(u"E:\\")),
                                      std::make_tuple(WORD{4}, LONG{183}, std::u16string(u"G:\\")),
                                      std::make_tuple(WORD{4}, LONG{123}, std::u16string(u"H:\\"))));
  // Only the listings of the drives chosen were asked for.
  std::vector<BYTE> asked;
  for (const Bytes& request : socket_->written)
    if (request[0] == 5) asked.push_back(request[3]);
  EXPECT_THAT(asked, ElementsAre('C', 'F'));
}

TEST_F(ScanTest, ARootNameOtherThanTheDrivesIsRefused) {
  SetListing(u'C', {File(u"x.txt", t_)}, u"..\\");
  EXPECT_EQ(Scan(), 0);
  EXPECT_THAT(Problems(), ElementsAre(std::make_tuple(WORD{4}, LONG{123}, std::u16string(u"C:\\"))));
  SetListing(u'C', {File(u"x.txt", t_)}, u"c:");  // the handset may spell its root so
  // Without this the problem from the first scan and its entry would still be in the lists checked
  // below.
  state_->ClearSessionLists();
  EXPECT_EQ(Scan(), 0);
  EXPECT_THAT(PathsOf(state_->CopyList), ElementsAre(u"C:\\x.txt"));
}

TEST_F(ScanTest, AnUnresolvedLetterStopsChoosingButKeepsEarlierDrives) {
  link_->drives = {{u'C', u""}};
  SetListing(u'C', {File(u"x.txt", t_)});
  EXPECT_EQ(Scan(u"CQ"), 0);
  EXPECT_THAT(state_->DriveLetters, ElementsAre(u"C"));
  EXPECT_THAT(PathsOf(state_->CopyList), ElementsAre(u"C:\\x.txt"));
}

// 3 × 30,000 = 90,000 entries; a 16-bit count would wrap to 24,464. The last path shows that the
// order holds to the end.
TEST_F(ScanTest, ListsHoldMoreThan65535Entries) {
  std::vector<Node> folders;
  for (int f = 0; f < 3; ++f) {
    std::vector<Node> files;
    for (int i = 0; i < 30000; ++i) files.push_back(File(std::u16string(u"f").append(text::FormatDecimal(i)), t_, 1));
    folders.push_back(Folder(u"d" + text::FormatDecimal(f), std::move(files)));
  }
  SetListing(u'C', folders);
  EXPECT_EQ(Scan(), 0);
  EXPECT_EQ(state_->CopyList.size(), 90000u);
  EXPECT_EQ(state_->BytesToCopy, 90000);
  EXPECT_EQ(state_->CopyList.back().path, u"C:\\d2\\f29999");
}

TEST_F(ScanTest, CancellingStopsAtTheNextFolderWithResult1) {
  UseProgress();
  SetListing(u'C', {Folder(u"a", {File(u"1", t_)}), Folder(u"b", {File(u"2", t_)}), File(u"3", t_)});
  // Calls: scan start, drive start, listing start, root folder, folder a, folder b.
  progress_->cancelAtCall = 5;
  EXPECT_EQ(Scan(), 1);
  EXPECT_THAT(PathsOf(state_->CopyList), IsEmpty());
  EXPECT_THAT(state_->PcEmptyFolders, IsEmpty());  // the empty-folder steps did not run
}

TEST_F(ScanTest, ProgressCoversEachDrivesShare) {
  UseProgress();
  link_->drives = {{u'C', u""}, {u'D', u"Card"}};
  SetListing(u'C', {Folder(u"a")});
  SetListing(u'D', {});
  EXPECT_EQ(Scan(u"CD"), 0);
  // Each of the two drives has a share of 50. A quarter of it, 12.5 cut to 12, is reached when its
  // listing starts, and folders do not move it further: C gives 0, 12, 12, 12 and D gives 50, 62,
  // 62, one fewer since D has no folder. The first 0 and the 100 are the scan's own start and end.
  EXPECT_THAT(progress_->percents, ElementsAre(0, 0, 12, 12, 12, 50, 62, 62, 100));
}

TEST_F(ScanTest, NextProblemStaysOnARecordUntilItIsCleared) {
  SetReply(u'C', Frame(0xDE, {}));  // -34: not connected
  EXPECT_EQ(Scan(), 0);
  WORD kind = 0;
  LONG code = 0;
  OLECHAR path[260];
  engine_->ResetProblems();
  // Asking twice must give the same record, as only ClearProblem moves on. After that, kind 0 with
  // an empty path says that no problem is left.
  for (int i = 0; i < 2; ++i) {
    engine_->NextProblem(&kind, &code, path);
    EXPECT_EQ(kind, 4);
    EXPECT_EQ(code, 2250);
    EXPECT_EQ(std::u16string(path), u"C:\\");
  }
  LONG unused = 0;
  engine_->ClearProblem(&unused, 0);
  engine_->NextProblem(&kind, &code, path);
  EXPECT_EQ(kind, 0);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(path[0], u'\0');
}

TEST_F(ScanTest, ADriveWhoseListingCannotBeHadIsAProblemNotAnEmptyDrive) {
  link_->drives = {{u'C', u""}, {u'D', u"Card"}};
  link_->AddPcFolder(u"D:\\Data\\Backup\\Card");
  SetListing(u'D', {File(u"d.txt", t_)});
  struct Case {
    const char* what;
    Bytes reply;
    HRESULT writeStatus;
    LONG code;
  };
  // The code reported depends on the failure: a Win32 code wrapped in an HRESULT is unwrapped, so
  // 1167 comes back as 1167, while E_FAIL has no Win32 code inside and is passed on as it is.
  const Case cases[] = {
      {"a reply too short for its frame", Bytes{0, 0, 0}, S_OK, 38},
      {"a request that cannot be sent", {}, E_FAIL, E_FAIL},
      {"a request the channel refuses with a Win32 code", {}, HResultFromWin32(1167), 1167},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    engine_->ClearSession();
    SetReply(u'C', c.reply);
    socket_->refuseWrite = [&](const Bytes& request) {
      // The size is tested first because shorter requests have no byte 3. Just the listing request
      // for C fails, so D can show that the scan goes on.
      const bool listsC = request.size() > 3 && request[0] == 5 && request[3] == 'C';
      return listsC ? c.writeStatus : S_OK;
    };
    EXPECT_EQ(Scan(u"CD"), 0);
    EXPECT_THAT(PathsOf(state_->CopyList), ElementsAre(u"C:\\", u"D:\\d.txt")) << "the other drive is scanned";
    EXPECT_THAT(Problems(), ElementsAre(std::make_tuple(WORD{4}, c.code, std::u16string(u"C:\\"))));
  }
  // A failure of the link itself is no drive's problem: the scan ends with the link's code as its
  // result.
  link_->linkStatus = 2250;
  EXPECT_EQ(Scan(), 2250);
}

}  // namespace
}  // namespace dab::engine::testing
