/*
 * Checks the device link against a handset that is really a folder on the host, with the PC side
 * in scratch folders beside it. A test lays out the handset's drives, files and manifest through
 * builder_, calls Open, and then works through link_ with paths that say whether they mean the
 * handset or the PC. Results are checked twice where possible: by the Win32 number a call returns
 * and by what the host file system holds afterwards. Entry and drive details come back as raw byte
 * blocks, which the helpers at the top decode at fixed offsets. Interface pointers that calls hand
 * out go into a ComPtr or are released by hand.
 */
#include <gtest/gtest.h>

#include <fstream>

#include <cstring>
#include <tuple>
#include <vector>

#include "handset/link_objects.h"
#include "interfaces/pc_kind_listing.h"
#include "platform/files/pc_files.h"
#include "link_fixture.h"

namespace dab::test {
namespace {

// The value is 12762605350 whole seconds in 100 ns ticks since 1601. With no fraction of a second,
// it survives a store that keeps times only to the second, so the tests can compare times for
// equality.
constexpr FILETIME k2005{dab::time::FromTicks(127626053500000000ull)};  // 2005-06-07 08:09:10 UTC

// Builds each UTF-16 unit from two bytes, low byte first, so the block needs no alignment: 0x57
// 0x00 gives 'W'. Only a zero unit ends the loop. There is no length check, so the offset must
// point at a text that is terminated inside the block.
std::u16string BlockText(const BYTE* block, std::size_t offset) {
  std::u16string text;
  for (std::size_t i = offset;; i += 2) {
    const char16_t unit = static_cast<char16_t>(block[i] | (block[i + 1] << 8));
    if (unit == 0) return text;
    text += unit;
  }
}

// The two halves are copied with memcpy, low half first, because the time lies in a plain byte
// block that need not be aligned for a FILETIME.
FILETIME BlockTime(const BYTE* block) {
  FILETIME time;
  std::memcpy(&time.dwLowDateTime, block + kEntryInfoLastWriteOffset, 4);
  std::memcpy(&time.dwHighDateTime, block + kEntryInfoLastWriteOffset + 4, 4);
  return time;
}

// Reads from the enumerator's current position to its end and leaves it there, so a caller that
// wants the names again must call Reset first. A fetched count of 0 ends the loop; the result of
// Next is not looked at. Each entry is adopted, which gives back its reference when the round
// ends.
std::vector<std::u16string> Names(IDeviceLinkEnum* items) {
  std::vector<std::u16string> names;
  while (true) {
    IDeviceLinkEntry* entry = nullptr;
    ULONG fetched = 0;
    items->Next(1, &entry, &fetched);
    if (fetched == 0) return names;
    auto held = ComPtr<IDeviceLinkEntry>::Adopt(entry);
    OLECHAR name[260];
    held->GetName(name);
    names.emplace_back(name);
  }
}

class DeviceLink : public LinkFixture {};

TEST_F(DeviceLink, ListsDrivesAndGivesEachItsVolumeName) {
  builder_.Folder("C");
  // The folder is lower case on the host, yet the drive must be listed as D and answer to the
  // manifest's [drive D].
  builder_.Folder("d");
  builder_.Folder("Z");
  builder_.Manifest("[drive D]\nvolume = MemoryCard\n");
  Open();
  OLECHAR list[260];
  const LocatedPath none = Device(u"");
  ASSERT_EQ(link_->GetDriveList(&none, list, 260), 0);
  // Each root takes four units with its NUL (C, colon, backslash, NUL), and one more NUL ends the
  // list: 3 × 4 + 1 = 13. The explicit length keeps the comparison from stopping at the first NUL.
  // A buffer of 12 is therefore one unit short, which the next call must report.
  EXPECT_EQ(std::u16string(list, 13), std::u16string(u"C:\\\0D:\\\0Z:\\\0\0", 13));
  EXPECT_EQ(link_->GetDriveList(&none, list, 12), static_cast<LONG>(ERROR_MORE_DATA));

  // A drive may be given as a bare letter, with a colon or as a root, in either case. Without a
  // manifest label C has an empty name and Z answers "Drive Z"; Q has no folder and gives 3 (path
  // not found).
  struct Case {
    std::u16string drive;
    LONG status;
    std::u16string volume;
  } cases[] = {{u"D", 0, u"MemoryCard"}, {u"d:\\", 0, u"MemoryCard"}, {u"C:", 0, u""}, {u"Z", 0, u"Drive Z"},
               {u"Q", 3, u""}};
  for (const Case& c : cases) {
    IDriveInfo* info = nullptr;
    const LocatedPath drive = Device(c.drive);
    ASSERT_EQ(link_->GetDriveInfo(&drive, &info), c.status);
    if (c.status != 0) continue;
    auto held = ComPtr<IDriveInfo>::Adopt(info);
    const BYTE* block = nullptr;
    ASSERT_EQ(held->GetData(&block), S_OK);
    EXPECT_EQ(BlockText(block, kDriveInfoVolumeNameOffset), c.volume);
  }
  const LocatedPath d = Device(u"D");
  ASSERT_EQ(link_->ApplyDriveText(&d, u"Holiday"), 0);
  IDriveInfo* info = nullptr;
  // The label is read through a newly requested info object, so the new text must have reached the
  // handset's state and not just an object handed out earlier.
  ASSERT_EQ(link_->GetDriveInfo(&d, &info), 0);
  auto held = ComPtr<IDriveInfo>::Adopt(info);
  const BYTE* block = nullptr;
  held->GetData(&block);
  EXPECT_EQ(BlockText(block, kDriveInfoVolumeNameOffset), u"Holiday");
}

TEST_F(DeviceLink, OpenEntryDescribesHandsetAndPcEntries) {
  builder_.File("C/Documents/Report.doc", "12345", k2005);
  builder_.Manifest("[entry C:\\Documents\\Report.doc]\ntype = Word\nattributes = archive\n");
  std::filesystem::create_directories(PcHost("pc folder"));
  std::ofstream(PcHost("pc folder/copy.txt")) << "abc";
  // The temporary stream above is closed at the end of its statement. Setting the time before that
  // would let the write replace it with the current time.
  std::filesystem::last_write_time(PcHost("pc folder/copy.txt"), handset::FromFileTime(k2005));
  Open();
  // The handset path is given in the wrong case on purpose: the lookup ignores case, but the name
  // must come back as it is stored. The type comes from the manifest, so the PC file has none.
  struct Case {
    LocatedPath path;
    std::u16string name;
    DWORD attributes;
    std::u16string type;
  } cases[] = {
      {Device(u"c:\\DOCUMENTS\\report.DOC"), u"Report.doc", 0x20, u"Word"},
      {PcAt("pc folder/copy.txt"), u"copy.txt", 0x00, u""},
  };
  for (const Case& c : cases) {
    IDeviceLinkEntry* entry = nullptr;
    ASSERT_EQ(link_->OpenEntry(&c.path, &entry), 0);
    auto held = ComPtr<IDeviceLinkEntry>::Adopt(entry);
    OLECHAR name[260];
    held->GetName(name);
    EXPECT_EQ(std::u16string(name), c.name);
    DWORD attributes = 0xFFFF;
    held->GetAttributes(&attributes);
    // 0x80 is FILE_ATTRIBUTE_NORMAL, which Win32 uses for a file with no other attribute. Masking
    // it makes 0x80 and 0 count as the same answer for the PC file.
    EXPECT_EQ(attributes & ~DWORD{0x80}, c.attributes);
    const BYTE* block = nullptr;
    ASSERT_EQ(held->GetInfo(&block), S_OK);
    EXPECT_EQ(BlockTime(block), k2005);
    EXPECT_EQ(BlockText(block, kEntryInfoFileTypeOffset), c.type);
    IDeviceLinkEntry* same = nullptr;
    ASSERT_EQ(held->GetEntry(&same), S_OK);
    EXPECT_EQ(same, entry);
    // GetEntry gives the same object with a reference of its own. That one is released here, while
    // the first still belongs to held.
    same->Release();
  }
}

TEST_F(DeviceLink, NotFoundAndRefusedPathsAnswerWin32Numbers) {
  builder_.File("C/Documents/a.txt", "a");
  builder_.File("secret.txt", "outside every drive");
  Open();
  LocatedPath unterminated = Device(u"C:\\");
  // Fills the whole array, so no NUL is left in it. The link has to notice this within the array's
  // bounds and answer 206 (name too long).
  std::fill(std::begin(unterminated.path), std::end(unterminated.path), u'x');
  // A missing file in an existing folder gives 2. A missing folder or drive gives 3, and so does a
  // file used as if it were a folder. Names the handset does not allow give 123: ".." must not
  // lead to secret.txt beside the drives, and .gitkeep is refused by name although no such file
  // was made here. A location that is neither handset nor PC gives 87.
  struct Case {
    LocatedPath path;
    LONG status;
  } cases[] = {
      {Device(u"C:\\Documents\\missing.txt"), 2},
      {Device(u"C:\\Nowhere\\a.txt"), 3},
      {Device(u"Q:\\a.txt"), 3},
      {Device(u"C:\\..\\secret.txt"), 123},
      {Device(u"C:\\Documents\\a.txt\\deeper"), 3},
      {Device(u"C:\\Documents\\.gitkeep"), 123},
      {At(7, u"C:\\Documents\\a.txt"), 87},
      {unterminated, 206},
      {PcAt("missing.txt"), 2},
  };
  for (const Case& c : cases) {
    IDeviceLinkEntry* entry = nullptr;
    EXPECT_EQ(link_->OpenEntry(&c.path, &entry), c.status) << text::ToUtf8Lossy(c.path.path);
    EXPECT_EQ(entry, nullptr);
  }
  EXPECT_EQ(link_->OpenEntry(nullptr, nullptr), 87);
}

TEST_F(DeviceLink, EnumerateDirectoryCountsAndRestarts) {
  builder_.File("C/Documents/b.txt", "b");
  builder_.File("C/Documents/A.txt", "a");
  builder_.Folder("C/Documents/Sub");
  // The .gitkeep file only makes the host folder exist. The listing of C:\Empty below must still
  // be empty.
  builder_.File("C/Empty/.gitkeep", "");
  std::filesystem::create_directories(PcHost("empty pc folder"));
  Open();
  // Names come sorted without regard to case, so A.txt precedes b.txt and Sub. As in Windows, *.*
  // also matches names without a dot, such as Sub; *.TXT matches .txt files and leaves the folder
  // out. An empty folder is a success with no entries, a missing one is error 3.
  struct Case {
    LocatedPath pattern;
    LONG status;
    std::vector<std::u16string> names;
  } cases[] = {
      {Device(u"C:\\documents\\*.*"), 0, {u"A.txt", u"b.txt", u"Sub"}},
      {Device(u"C:\\Documents\\*.TXT"), 0, {u"A.txt", u"b.txt"}},
      {Device(u"C:\\*.*"), 0, {u"Documents", u"Empty"}},
      {Device(u"C:\\Empty\\*.*"), 0, {}},
      {Device(u"C:\\Missing\\*.*"), 3, {}},
      {PcAt("empty pc folder/*.*"), 0, {}},
      {PcAt("missing/*.*"), 3, {}},
  };
  for (Case& c : cases) {
    for (OLECHAR* p = c.pattern.path; *p; ++p) {
      if (*p == u'/') *p = u'\\';
    }
    IDeviceLinkEnum* items = nullptr;
    // Starts at a value no case expects, so that a count of 0 for an empty folder must really have
    // been written.
    WORD count = 0xFFFF;
    ASSERT_EQ(link_->EnumerateDirectory(&c.pattern, &items, &count), c.status) << text::ToUtf8Lossy(c.pattern.path);
    if (c.status != 0) continue;
    auto held = ComPtr<IDeviceLinkEnum>::Adopt(items);
    EXPECT_EQ(count, c.names.size());
    EXPECT_EQ(Names(items), c.names);
    // The first reading left the enumerator at its end; after Reset it must give the same names in
    // the same order.
    held->Reset();
    EXPECT_EQ(Names(items), c.names);
  }
}

// The listing of kinds offered beside IDeviceLink: a PC folder's entries as EnumerateDirectory
// gives them, with only the attributes that tell their kind; the handset's folders are refused.
TEST_F(DeviceLink, EnumerateKindsListsPcEntriesWithTheirKindsOnly) {
  builder_.File("C/a.txt", "a");
  std::filesystem::create_directories(PcHost("pc/sub"));
  for (const char* name : {"hidden.txt", "readonly.txt"}) std::ofstream(PcHost(std::string("pc/") + name)) << name;
  Open();
  // The attributes are set after the files are written, since a read-only file could no longer be
  // opened for writing.
  ASSERT_EQ(files::SetFileAttributes(Pc("pc/hidden.txt"), files::FILE_ATTRIBUTE_HIDDEN | files::FILE_ATTRIBUTE_ARCHIVE),
            0u);
  ASSERT_EQ(files::SetFileAttributes(Pc("pc/readonly.txt"), files::FILE_ATTRIBUTE_READONLY | files::FILE_ATTRIBUTE_SYSTEM),
            0u);
  ASSERT_EQ(files::SetFileAttributes(Pc("pc/sub"), files::FILE_ATTRIBUTE_HIDDEN), 0u);
  ComPtr<IPcKindListing> kinds;
  ASSERT_EQ(link_->QueryInterface(IID_IPcKindListing, kinds.PutVoid()), S_OK);
  // Flattens an enumerator into comparable tuples, so that the full listing and the listing of
  // kinds can be checked against each other entry by entry.
  const auto list = [](IDeviceLinkEnum* items) {
    std::vector<std::tuple<std::u16string, DWORD, std::uint64_t, std::uint64_t>> entries;  // name, attributes, size, time
    while (true) {
      IDeviceLinkEntry* entry = nullptr;
      ULONG fetched = 0;
      items->Next(1, &entry, &fetched);
      if (fetched == 0) return entries;
      auto held = ComPtr<IDeviceLinkEntry>::Adopt(entry);
      OLECHAR name[260];
      DWORD attributes = 0;
      const BYTE* block = nullptr;
      held->GetName(name);
      held->GetAttributes(&attributes);
      held->GetInfo(&block);
      std::uint64_t size = 0;
      std::memcpy(&size, block + kEntryInfoSizeOffset, sizeof size);
      entries.emplace_back(name, attributes, size, time::ToTicks(BlockTime(block)));
    }
  };
  LocatedPath pattern = At(LocationPc, Pc("pc") + u"\\*.*");
  IDeviceLinkEnum* items = nullptr;
  WORD count = 0;
  ASSERT_EQ(link_->EnumerateDirectory(&pattern, &items, &count), 0);
  // The temporary ComPtr lives until the end of the statement, so the enumerator is held while
  // list reads it and released afterwards. From then on items is stale until the next call
  // overwrites it.
  const auto whole = list(ComPtr<IDeviceLinkEnum>::Adopt(items).Get());
  ASSERT_EQ(kinds->EnumerateKinds(&pattern, &items, &count), 0);
  EXPECT_EQ(count, 3);
  const auto listed = list(ComPtr<IDeviceLinkEnum>::Adopt(items).Get());
  ASSERT_EQ(listed.size(), whole.size());
  // In listing order: hidden.txt, readonly.txt, sub. Hidden, archive and system are dropped,
  // read-only and directory stay, and a file left with nothing becomes NORMAL. So hidden plus
  // archive gives NORMAL, and read-only plus system gives READONLY.
  const DWORD expected[] = {files::FILE_ATTRIBUTE_NORMAL, files::FILE_ATTRIBUTE_READONLY, files::FILE_ATTRIBUTE_DIRECTORY};
  for (std::size_t i = 0; i < listed.size(); ++i) {
    EXPECT_EQ(std::get<0>(listed[i]), std::get<0>(whole[i]));
    EXPECT_EQ(std::get<1>(listed[i]), expected[i]) << text::ToUtf8Lossy(std::get<0>(listed[i]));
    EXPECT_EQ(std::get<1>(listed[i]), files::KindAttributes(std::get<1>(whole[i])));
    EXPECT_EQ(std::get<2>(listed[i]), std::get<2>(whole[i]));
    EXPECT_EQ(std::get<3>(listed[i]), std::get<3>(whole[i]));
  }
  LocatedPath handset = Device(u"C:\\*.*");
  EXPECT_EQ(kinds->EnumerateKinds(&handset, &items, &count), 87);
  // items still held the pointer of the earlier listing, so this shows that a refused call clears
  // it.
  EXPECT_EQ(items, nullptr);
  LocatedPath missing = At(LocationPc, Pc("missing") + u"\\*.*");
  EXPECT_EQ(kinds->EnumerateKinds(&missing, &items, &count), 3);
}

TEST_F(DeviceLink, CopyFileFromTheHandsetKeepsContentTimeAndAttributesAndReportsProgress) {
  std::string big(300000, '\0');
  // As 7 is odd, the pattern runs through all 256 byte values, zero and line ends included, so a
  // copy that treated the content as text would show.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  builder_.File("C/Documents/big.bin", big, k2005);
  builder_.File("C/Documents/locked.txt", "ro", k2005);
  builder_.Manifest("[entry C:\\Documents\\locked.txt]\nattributes = readonly archive\n");
  Open();
  auto sink = ComPtr<RecordingSink>::Adopt(new RecordingSink);
  link_->SetEventSink(sink.Get());
  const LocatedPath source = Device(u"C:\\Documents\\big.bin");
  const LocatedPath target = PcAt("big.bin");
  // The last argument tells whether an existing target may be replaced: 1 allows it, 0 makes the
  // call fail with ERROR_FILE_EXISTS, as checked further down.
  ASSERT_EQ(link_->CopyFile(&source, &target, 1), 0);
  EXPECT_EQ(ReadHost(PcHost("big.bin")), big);
  ASSERT_GE(sink->percents.size(), 4u);
  EXPECT_TRUE(std::is_sorted(sink->percents.begin(), sink->percents.end()));
  EXPECT_EQ(sink->percents.back(), 100);
  files::FindData copied;
  ASSERT_EQ(files::GetFileInfo(Pc("big.bin"), &copied), 0u);
  EXPECT_EQ(copied.lastWriteTime, k2005);

  const LocatedPath locked = Device(u"C:\\Documents\\locked.txt");
  const LocatedPath lockedCopy = PcAt("locked.txt");
  ASSERT_EQ(link_->CopyFile(&locked, &lockedCopy, 1), 0);
  DWORD attributes = 0;
  ASSERT_EQ(files::GetFileAttributes(Pc("locked.txt"), &attributes), 0u);
  EXPECT_EQ(attributes & 0x01, 0x01u);
  // The first copy took over the read-only attribute, so the target now refuses to be replaced
  // even though overwriting is allowed.
  EXPECT_EQ(link_->CopyFile(&locked, &lockedCopy, 1), static_cast<LONG>(ERROR_ACCESS_DENIED));  // as Win32 does
  EXPECT_EQ(link_->CopyFile(&source, &target, 0), static_cast<LONG>(ERROR_FILE_EXISTS));
  const LocatedPath missing = Device(u"C:\\Documents\\none.bin");
  EXPECT_EQ(link_->CopyFile(&missing, &target, 1), 2);
  const LocatedPath intoMissingFolder = PcAt("no such folder/x.bin");
  EXPECT_EQ(link_->CopyFile(&source, &intoMissingFolder, 1), 3);
}

TEST_F(DeviceLink, CancelledCopyLeavesTheTargetAsItWas) {
  builder_.File("C/big.bin", std::string(300000, 'n'));
  std::ofstream(PcHost("big.bin")) << "old copy";
  Open();
  auto sink = ComPtr<RecordingSink>::Adopt(new RecordingSink);
  // Stops the copy part-way, when data has already been read but the target must not yet have been
  // touched.
  sink->cancelAt = 40;
  link_->SetEventSink(sink.Get());
  const LocatedPath source = Device(u"C:\\big.bin");
  const LocatedPath target = PcAt("big.bin");
  EXPECT_EQ(link_->CopyFile(&source, &target, 1), static_cast<LONG>(ERROR_OPERATION_ABORTED));
  EXPECT_EQ(ReadHost(PcHost("big.bin")), "old copy");
  // Counting the entries finds a leftover under any name: the old copy alone gives 1, a partial
  // file beside it would give 2.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(builder_.Scratch()), {}), 1);  // no partial file left
}

TEST_F(DeviceLink, CopiesIntoTheHandsetAndChangesItThroughTheLink) {
  builder_.File("C/Documents/keep.txt", "k");
  std::ofstream(PcHost("note.txt")) << "from the pc";
  Open();
  const LocatedPath note = PcAt("note.txt");
  // The folder is given in lower case but exists as Documents. The copy must land in that folder
  // and not make a second one, while the new file keeps the case given here.
  const LocatedPath onHandset = Device(u"C:\\documents\\Note.txt");
  ASSERT_EQ(link_->CopyFile(&note, &onHandset, 0), 0);
  EXPECT_EQ(ReadHost(builder_.root() / "C/Documents/Note.txt"), "from the pc");

  // 0x21 is read-only (0x01) plus archive (0x20). The delete below is refused until the read-only
  // bit is cleared by setting 0x20.
  ASSERT_EQ(link_->SetAttributes(&onHandset, 0x21), 0);
  IDeviceLinkEntry* entry = nullptr;
  ASSERT_EQ(link_->OpenEntry(&onHandset, &entry), 0);
  DWORD attributes = 0;
  entry->GetAttributes(&attributes);
  entry->Release();
  EXPECT_EQ(attributes, 0x21u);
  EXPECT_EQ(link_->DeleteFile(&onHandset), static_cast<LONG>(ERROR_ACCESS_DENIED));  // read-only
  ASSERT_EQ(link_->SetAttributes(&onHandset, 0x20), 0);
  EXPECT_EQ(link_->DeleteFile(&onHandset), 0);
  EXPECT_EQ(link_->DeleteFile(&onHandset), 2);

  const LocatedPath folder = Device(u"C:\\Documents\\New");
  EXPECT_EQ(link_->CreateDirectory(&folder), 0);
  EXPECT_EQ(link_->CreateDirectory(&folder), static_cast<LONG>(ERROR_ALREADY_EXISTS));
  const LocatedPath deep = Device(u"C:\\Missing\\New");
  EXPECT_EQ(link_->CreateDirectory(&deep), 3);
  const LocatedPath documents = Device(u"C:\\Documents");
  // Each call refuses the wrong kind of target: a folder with content is not removed, DeleteFile
  // does not take a folder, and a drive's root cannot be removed at all.
  EXPECT_EQ(link_->RemoveDirectory(&documents), static_cast<LONG>(ERROR_DIR_NOT_EMPTY));
  EXPECT_EQ(link_->DeleteFile(&documents), static_cast<LONG>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(link_->RemoveDirectory(&folder), 0);
  EXPECT_FALSE(std::filesystem::exists(builder_.root() / "C/Documents/New"));
  const LocatedPath root = Device(u"C:\\");
  EXPECT_EQ(link_->RemoveDirectory(&root), static_cast<LONG>(ERROR_ACCESS_DENIED));
}

TEST_F(DeviceLink, CopyDirectoryCopiesTheTreeBelowTheTarget) {
  builder_.File("C/Documents/a.txt", "a");
  builder_.File("C/Documents/Letters/b.txt", "b");
  builder_.Folder("C/Documents/Empty");
  std::filesystem::create_directories(PcHost("archive"));
  Open();
  const LocatedPath folder = Device(u"C:\\Documents");
  const LocatedPath parent = PcAt("archive");
  // The target names the parent: the folder itself is made below it, giving archive/Documents, and
  // empty subfolders are copied too.
  ASSERT_EQ(link_->CopyDirectory(&folder, &parent, 1), 0);
  EXPECT_EQ(ReadHost(PcHost("archive/Documents/a.txt")), "a");
  EXPECT_EQ(ReadHost(PcHost("archive/Documents/Letters/b.txt")), "b");
  EXPECT_TRUE(std::filesystem::is_directory(PcHost("archive/Documents/Empty")));
  // And again from PC to PC, over what is there.
  std::filesystem::create_directories(PcHost("level2"));
  const LocatedPath pcFolder = PcAt("archive/Documents");
  const LocatedPath level2 = PcAt("level2");
  ASSERT_EQ(link_->CopyDirectory(&pcFolder, &level2, 1), 0);
  // The second run finds every folder and file already there. With overwriting allowed, existing
  // folders are merged into and are not an error.
  ASSERT_EQ(link_->CopyDirectory(&pcFolder, &level2, 1), 0);
  EXPECT_EQ(ReadHost(PcHost("level2/Documents/Letters/b.txt")), "b");
  const LocatedPath file = Device(u"C:\\Documents\\a.txt");
  EXPECT_EQ(link_->CopyDirectory(&file, &parent, 1), static_cast<LONG>(files::ERROR_DIRECTORY));
}

void WriteHost(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// A host name holding a backslash reads as a path in Windows form: copying its folder must not
// reach what that path names outside the folder.
TEST_F(DeviceLink, CopyDirectoryOnThePcSkipsHostNamesThatWouldLeaveTheFolder) {
  std::filesystem::create_directories(PcHost("source"));
  std::filesystem::create_directories(PcHost("target"));
  WriteHost(PcHost("outside.txt"), "not to be copied");
  // On the host the backslash is an ordinary character, so this is one file name inside source.
  // Read in Windows form it becomes source\..\outside.txt, which is the file outside.txt beside
  // the folder.
  WriteHost(PcHost("source") / "..\\outside.txt", "trap");
  WriteHost(PcHost("source/plain.txt"), "p");
  builder_.Folder("C/Documents");
  Open();
  const LocatedPath source = PcAt("source");
  const LocatedPath target = PcAt("target");
  // The odd name is skipped without failing the copy: the result is 0 and plain.txt still arrives.
  ASSERT_EQ(link_->CopyDirectory(&source, &target, 1), 0);
  EXPECT_EQ(ReadHost(PcHost("target/source/plain.txt")), "p");
  // Had the name been followed as a path, the copy would have landed in target/source/.., that is
  // in target itself. The next check rules out a copy under the raw host name as well.
  EXPECT_FALSE(std::filesystem::exists(PcHost("target/outside.txt")));
  EXPECT_FALSE(std::filesystem::exists(PcHost("target/source") / "..\\outside.txt"));
  EXPECT_EQ(ReadHost(PcHost("outside.txt")), "not to be copied");
}

TEST_F(DeviceLink, FaultPlanFailsCopiesAndDeletesOfNamedPaths) {
  builder_.File("C/a.txt", "a");
  builder_.File("C/b.txt", "b");
  handset::FaultPlan faults;
  // The planned path differs in case from the one used below, so faults must match without regard
  // to case. Copy and delete faults are separate: a.txt fails to copy with 32 but can be deleted,
  // and b.txt copies but fails to delete with 5.
  faults.copyFailures.push_back({u"c:\\A.TXT", 32});
  faults.deleteFailures.push_back({u"C:\\b.txt", 5});
  Open(faults);
  const LocatedPath a = Device(u"C:\\a.txt");
  const LocatedPath b = Device(u"C:\\b.txt");
  const LocatedPath target = PcAt("a.txt");
  EXPECT_EQ(link_->CopyFile(&a, &target, 1), 32);
  EXPECT_FALSE(std::filesystem::exists(PcHost("a.txt")));
  EXPECT_EQ(link_->CopyFile(&b, &target, 1), 0);
  EXPECT_EQ(link_->DeleteFile(&b), 5);
  EXPECT_EQ(link_->DeleteFile(&a), 0);
}

TEST_F(DeviceLink, LinkInfoAndStateAgreeWithTheSocketAndTheFaultPlan) {
  builder_.Folder("C");
  builder_.Manifest("[handset]\nbaud = 57600\n");
  handset::FaultPlan faults;
  faults.disconnectAfter = 2;
  Open(faults);
  // The starting values differ from the expected ones, so each output must really be written.
  LONG status = -1;
  LONG baud = 0;
  LONG spare = -1;
  ASSERT_EQ(link_->GetLinkInfo(&status, &baud, &spare), 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(baud, 57600);
  EXPECT_EQ(spare, 0);
  const DWORD* state = nullptr;
  ASSERT_EQ(link_->GetLinkState(&state), 0);
  EXPECT_EQ(state[handset::kLinkConnected], 1u);
  ASSERT_EQ(socket_->SelectProgram(PROGID_m_BACKUPPRO), S_OK);
  const handset::Bytes begin = handset::EncodeBeginSession();
  ULONG written = 0;
  // With disconnectAfter at 2, both writes still succeed and the link drops after the second. The
  // third write further down is the first to fail.
  EXPECT_EQ(socket_->Write(begin.data(), 2, &written), S_OK);
  EXPECT_EQ(socket_->Write(begin.data(), 2, &written), S_OK);
  // The state is asked for again after the writes. The socket and the link share it: requests
  // written to the one are counted in, and disconnect, the other.
  link_->GetLinkState(&state);
  EXPECT_EQ(state[handset::kLinkConnected], 0u);
  EXPECT_EQ(state[handset::kLinkRequests], 2u);
  link_->GetLinkInfo(&status, &baud, &spare);
  EXPECT_EQ(status, static_cast<LONG>(ERROR_NOT_CONNECTED));
  // The socket reports the lost link as an HRESULT, whereas GetLinkInfo gives the plain Win32
  // number for the same condition.
  EXPECT_EQ(socket_->Write(begin.data(), 2, &written), HResultFromWin32(ERROR_NOT_CONNECTED));
}

TEST_F(DeviceLink, BackupConfigurationWritesADescriptionIntoThePcFolder) {
  builder_.File("Z/system/data/version.txt", "V 5.01 build 42\r\nsecond line\r\n");
  builder_.Folder("C");
  builder_.Manifest("[drive Z]\nvolume = ROM\n");
  Open();
  const LocatedPath config = PcAt("Backup/Config");
  LocatedPath windowsForm = config;
  for (OLECHAR* p = windowsForm.path; *p; ++p) {
    if (*p == u'/') *p = u'\\';
  }
  // The test does not make Backup/Config itself; the description is expected there after the call.
  // The values 2 and 1 are the only first arguments tried: 2 is accepted, 1 is refused.
  ASSERT_EQ(link_->BackupConfiguration(2, &windowsForm), 0);
  const std::string description = ReadHost(PcHost("Backup/Config/handset.txt"));
  // Only the first line of version.txt counts, and its carriage return must be gone, since the
  // text expected here has "42" followed directly by the line feed.
  EXPECT_NE(description.find("Version: V 5.01 build 42\n"), std::string::npos) << description;
  // The manifest gives no baud here, so this is the speed used by default.
  EXPECT_NE(description.find("Link speed: 115200\n"), std::string::npos);
  EXPECT_NE(description.find("Drive Z: ROM\n"), std::string::npos);
  EXPECT_EQ(link_->BackupConfiguration(1, &windowsForm), static_cast<LONG>(ERROR_INVALID_PARAMETER));
  // The description can only go to the PC, so a handset folder is refused even with an accepted
  // first argument.
  const LocatedPath onHandset = Device(u"C:\\");
  EXPECT_EQ(link_->BackupConfiguration(2, &onHandset), static_cast<LONG>(ERROR_INVALID_PARAMETER));
}

}  // namespace
}  // namespace dab::test
