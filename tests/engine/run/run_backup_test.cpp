// Whole backups through the engine's interface against the folder handset: the first backup,
// the incremental runs that follow with their archive levels, and the catalogue kept in step.

#include "engine/fixtures/run_fixture.h"

namespace dab::engine::testing {
namespace {

using ::testing::ElementsAre;

// Runs backups from the folder handset and checks the PC copies, the catalogue records and the
// registry stamp they leave. A test lays out handset files with fixed times, then calls Backup, or
// Connect, Scan and Run in that order when it has to look at the state between the steps. Changing
// the handset and going again gives the incremental cases. Record keys begin with a level: 0 is
// the Backup folder, 1 is Archive1 and so on, so a copy that is archived shows up under a new key.
std::string Bytes(std::size_t size, char seed) {
  std::string bytes(size, '\0');
  // Stepping by 7, which shares no factor with 256, passes through every byte value before the
  // pattern repeats after 256 bytes, so zero bytes and values above 127 are copied and summed too.
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(seed + i * 7);
  return bytes;
}

// Uses EXPECT because the ASSERT macros cannot be used in a function that returns a value; a
// failed lookup is reported with its path and the test goes on.
FILETIME PcTime(const std::u16string& pcPath) {
  files::FindData info;
  EXPECT_EQ(files::GetFileInfo(pcPath, &info), 0u) << text::ToUtf8Lossy(pcPath);
  return info.lastWriteTime;
}

DWORD PcAttributes(const std::u16string& pcPath) {
  DWORD attributes = 0;
  EXPECT_EQ(files::GetFileAttributes(pcPath, &attributes), 0u);
  return attributes;
}

std::u16string RegistryDefault(std::u16string_view subkey, DWORD* length) {
  reg::UniqueKey key;
  std::u16string path =
      u"SOFTWARE\\Corvanta\\B417PhoneDock\\EPOCDevices\\EPOCUser\\EngineSettings\\Backup\\" + std::u16string(subkey);
  // An absent key leaves *length as it was. Otherwise it is zeroed first, so a failed query cannot
  // pass off the size from an earlier call as its own.
  if (reg::RegOpenKeyEx(reg::HKEY_CURRENT_USER, path, key.Put()) != 0) return u"<absent>";
  *length = 0;
  // With a null data pointer the query gives just the stored size in bytes, which the text does
  // not reveal: "115200" needs 12 bytes, yet its value is expected to take 520.
  reg::RegQueryValueEx(key.Get(), u"", nullptr, nullptr, length);
  std::u16string text;
  reg::GetStringValue(key.Get(), u"", &text);
  return text;
}

class RunBackupTest : public RunFixture {};

TEST_F(RunBackupTest, FirstBackupIsByteIdenticalAndFullyCatalogued) {
  const std::string big = Bytes(100'000, 'x');  // spans three replies
  HandsetFile("C/Documents/a.txt", "hello", At(1, 9, 30));
  HandsetFile("C/Documents/Deep/Er/big.doc", big, At(2));
  HandsetFile("C/locked.txt", "do not touch", At(3));
  ReadOnly("C/locked.txt");
  HandsetFile("C/zero.txt", "", At(4));
  handset_.Folder("C/Empty");
  HandsetFile("D/Photos/p.jpg", "jpeg", At(5));

  Connect();
  ASSERT_EQ(Scan(u"CD"), 0);
  ASSERT_EQ(Run(), 0);

  struct Expected {
    const char* pc;
    const char* handset;
    std::string content;
    FILETIME time;
  };
  const Expected copies[] = {
      {"Backup/Internal/Documents/a.txt", "C/Documents/a.txt", "hello", At(1, 9, 30)},
      {"Backup/Internal/Documents/Deep/Er/big.doc", "C/Documents/Deep/Er/big.doc", big, At(2)},
      {"Backup/Internal/locked.txt", "C/locked.txt", "do not touch", At(3)},
      {"Backup/Internal/zero.txt", "C/zero.txt", "", At(4)},
      {"Backup/Card/Photos/p.jpg", "D/Photos/p.jpg", "jpeg", At(5)},
  };
  for (const Expected& copy : copies) {
    // Comparing inside EXPECT_TRUE keeps a mismatch in the large file from printing 100,000 bytes
    // twice; the path is enough to find it.
    EXPECT_TRUE(PcFile(copy.pc) == copy.content) << copy.pc;
    // The table holds paths with forward slashes for PcFile, while the files calls take a full PC
    // path with backslashes.
    std::u16string pc = u"D:\\Data\\" + text::FromUtf8(copy.pc);
    std::replace(pc.begin(), pc.end(), u'/', u'\\');
    EXPECT_EQ(PcTime(pc), copy.time) << copy.pc;
    // The expected bit is derived from the name, so this checks both that the locked file's copy
    // is read-only and that the attribute has not spread to the other four.
    EXPECT_EQ((PcAttributes(pc) & files::FILE_ATTRIBUTE_READONLY) != 0, std::string(copy.pc).find("locked") != std::string::npos)
        << copy.pc;
  }
  EXPECT_TRUE(fs::is_directory(Host("Backup/Internal/Empty")));

  const std::vector<Record> records = Records();
  std::map<std::string, Record> byKey;
  for (const Record& r : records) byKey[r.key] = r;
  // Counts the list and not the map, which would hide two records with the same key. The six are
  // five files and the empty folder; folders with something in them have no record of their own.
  EXPECT_EQ(records.size(), 6u);
  EXPECT_EQ(byKey["0:Internal\\Documents\\a.txt"].checksum, static_cast<LONG>(Sum("hello")));
  EXPECT_EQ(byKey["0:Internal\\Documents\\a.txt"].type, "EPOC32.Text");
  EXPECT_EQ(byKey["0:Internal\\Documents\\Deep\\Er\\big.doc"].checksum, static_cast<LONG>(Sum(big)));
  EXPECT_EQ(byKey["0:Internal\\Documents\\Deep\\Er\\big.doc"].size, 100'000);
  EXPECT_EQ(byKey["0:Internal\\zero.txt"].checksum, 0);
  EXPECT_EQ(byKey["0:Card\\Photos\\p.jpg"].checksum, static_cast<LONG>(Sum("jpeg")));
  EXPECT_EQ(byKey["0:Internal\\Empty"].type, "EPOC32.OpenFolder");
  ExpectCatalogueMatchesDisk();

  EXPECT_EQ(state_->FilesCopied, 5);
  // The lengths are 5, 100,000, 12, 0 and 4, together 100,021. The empty file adds nothing here
  // but does count among the five files copied.
  EXPECT_EQ(state_->BytesCopied, static_cast<std::int64_t>(5 + big.size() + 12 + 4));

  // The stamp: LastBackup in 64 bytes, the figures in 520.
  DWORD length = 0;
  EXPECT_NE(RegistryDefault(u"LastBackup", &length), u"<absent>");
  EXPECT_EQ(length, 64u);
  RegistryDefault(u"BytesPerSec", &length);
  EXPECT_EQ(length, 520u);
  EXPECT_EQ(RegistryDefault(u"LastBaudRate", &length), u"115200");
  EXPECT_EQ(length, 520u);

  // Progress: archiving 0 and 100, copying up to 100, removal 0 and 100.
  std::vector<LONG> archive, remove;
  for (const auto& call : progress_->calls) {
    if (call.stage == 'a') archive.push_back(call.percent);
    if (call.stage == 'r') remove.push_back(call.percent);
  }
  EXPECT_THAT(archive, ElementsAre(0, 100));
  EXPECT_THAT(remove, ElementsAre(0, 100));
  EXPECT_EQ(progress_->calls.back().stage, 'r');
  // Guards the subtraction below, which would wrap round on a shorter list. The last two calls are
  // the removal's 0 and 100, so the third from the end is the final report of the copying.
  ASSERT_GE(progress_->calls.size(), 3u);
  const auto& last = progress_->calls[progress_->calls.size() - 3];
  EXPECT_EQ(last.stage, 'p');
  EXPECT_EQ(last.percent, 100);
}

TEST_F(RunBackupTest, SecondRunArchivesTheOldCopiesAndKeepsTheCatalogueInStep) {
  HandsetFile("C/Docs/changed.txt", "version one", At(1));
  HandsetFile("C/Docs/removed.txt", "going", At(1));
  HandsetFile("C/Docs/kept.txt", "same", At(1));
  HandsetFile("C/Folder/inside.txt", "inside", At(1));
  ASSERT_EQ(Backup(), 0);

  HandsetFile("C/Docs/changed.txt", "version two!", At(2));
  HandsetRemove("C/Docs/removed.txt");
  HandsetFile("C/Docs/added.txt", "new", At(2));
  HandsetRemove("C/Folder/inside.txt");  // the folder stays, empty
  ASSERT_EQ(Backup(), 0);

  EXPECT_EQ(PcFile("Backup/Internal/Docs/changed.txt"), "version two!");
  EXPECT_EQ(PcFile("Archive1/Internal/Docs/changed.txt"), "version one");
  EXPECT_FALSE(PcExists("Backup/Internal/Docs/removed.txt"));
  EXPECT_EQ(PcFile("Archive1/Internal/Docs/removed.txt"), "going");
  EXPECT_EQ(PcFile("Backup/Internal/Docs/added.txt"), "new");
  EXPECT_FALSE(PcExists("Archive1/Internal/Docs/kept.txt"));
  // The folder has lost its last file but is still on the handset, so it stays in Backup and now
  // needs a record of its own, checked below as 0:Internal\Folder.
  EXPECT_TRUE(fs::is_empty(Host("Backup/Internal/Folder")));
  EXPECT_EQ(PcFile("Archive1/Internal/Folder/inside.txt"), "inside");

  std::map<std::string, Record> byKey;
  for (const Record& r : Records()) byKey[r.key] = r;
  // The checksum has to travel with the archived copy: the same path now has two records, and
  // mixing them up would leave each describing the other's content.
  EXPECT_EQ(byKey["1:Internal\\Docs\\changed.txt"].checksum, static_cast<LONG>(Sum("version one")));
  EXPECT_EQ(byKey["0:Internal\\Docs\\changed.txt"].checksum, static_cast<LONG>(Sum("version two!")));
  EXPECT_EQ(byKey["0:Internal\\Folder"].type, "EPOC32.OpenFolder");
  // ElementsAre asks for exactly these seven keys in this order, so it also proves that the
  // unchanged kept.txt gained no record at level 1.
  EXPECT_THAT(RecordKeys(),
              ElementsAre("0:Internal\\Docs\\added.txt", "0:Internal\\Docs\\changed.txt", "0:Internal\\Docs\\kept.txt",
                          "0:Internal\\Folder", "1:Internal\\Docs\\changed.txt", "1:Internal\\Docs\\removed.txt",
                          "1:Internal\\Folder\\inside.txt"));
  ExpectCatalogueMatchesDisk();
  EXPECT_TRUE(Journal().empty());
}

TEST_F(RunBackupTest, ThreeLevelsKeepTheThreeNewestOlderCopies) {
  // The first run has nothing to archive. By the fourth, v4 is current and v3, v2 and v1 fill
  // levels 1 to 3. The fifth moves them along one level, and v1, with nowhere left to go, is
  // dropped.
  for (int version = 1; version <= 5; ++version) {
    HandsetFile("C/a.txt", "v" + std::to_string(version), At(version));
    ASSERT_EQ(Backup(), 0) << "run " << version;
  }
  EXPECT_EQ(PcFile("Backup/Internal/a.txt"), "v5");
  EXPECT_EQ(PcFile("Archive1/Internal/a.txt"), "v4");
  EXPECT_EQ(PcFile("Archive2/Internal/a.txt"), "v3");
  EXPECT_EQ(PcFile("Archive3/Internal/a.txt"), "v2");
  EXPECT_FALSE(PcExists("Archive4"));
  std::vector<LONG> sums;
  for (const Record& r : Records()) sums.push_back(r.checksum);
  EXPECT_THAT(RecordKeys(),
              ElementsAre("0:Internal\\a.txt", "1:Internal\\a.txt", "2:Internal\\a.txt", "3:Internal\\a.txt"));
  EXPECT_THAT(sums, ElementsAre(Sum("v5"), Sum("v4"), Sum("v3"), Sum("v2")));
  ExpectCatalogueMatchesDisk();
}

TEST_F(RunBackupTest, ArchivedFolderKeepsTheRecordsOfEveryFileBelowIt) {
  HandsetFile("C/Tree/top.txt", "top", At(1));
  HandsetFile("C/Tree/Sub/deep.txt", "deep", At(1));
  HandsetFile("C/Tree/Sub/Deeper/deepest.txt", "deepest", At(1));
  handset_.Folder("C/Tree/Hollow");
  ASSERT_EQ(Backup(), 0);

  HandsetRemove("C/Tree");
  ASSERT_EQ(Backup(), 0);

  EXPECT_FALSE(PcExists("Backup/Internal/Tree"));
  EXPECT_EQ(PcFile("Archive1/Internal/Tree/Sub/Deeper/deepest.txt"), "deepest");
  // The empty folder went with its record before archiving, as every vanished empty folder does.
  EXPECT_FALSE(PcExists("Archive1/Internal/Tree/Hollow"));
  // No key at level 0 is left for the tree. Capitals come before small letters in the expected
  // order, which puts Deeper ahead of deep.txt and Sub ahead of top.txt.
  EXPECT_THAT(RecordKeys(), ElementsAre("1:Internal\\Tree\\Sub\\Deeper\\deepest.txt", "1:Internal\\Tree\\Sub\\deep.txt",
                                        "1:Internal\\Tree\\top.txt"));
  ExpectCatalogueMatchesDisk();
}

TEST_F(RunBackupTest, NoArchiveLevelsOverwriteAndDeleteInPlace) {
  SetLevels(0);
  HandsetFile("C/a.txt", "one", At(1));
  HandsetFile("C/gone.txt", "gone", At(1));
  HandsetFile("C/Folder/x.txt", "x", At(1));
  ASSERT_EQ(Backup(), 0);

  HandsetFile("C/a.txt", "two", At(2));
  HandsetRemove("C/gone.txt");
  HandsetRemove("C/Folder");
  ASSERT_EQ(Backup(), 0);

  EXPECT_EQ(PcFile("Backup/Internal/a.txt"), "two");
  EXPECT_FALSE(PcExists("Backup/Internal/gone.txt"));
  EXPECT_FALSE(PcExists("Backup/Internal/Folder"));
  // With no levels an old copy has nowhere to go: the changed file is overwritten, the vanished
  // ones are deleted, and not even an empty archive folder may appear.
  EXPECT_FALSE(PcExists("Archive1"));
  EXPECT_THAT(RecordKeys(), ElementsAre("0:Internal\\a.txt"));
  ExpectCatalogueMatchesDisk();
}

// Host names may hold backslashes, which a PC path reads as separators: such a name in a PC copy
// (put there by hand, or by a damaged disk) must not lead the run's deletions out of its folder.
TEST_F(RunBackupTest, VanishedFolderHoldingHostNamesWithSeparatorsDeletesNothingOutsideIt) {
  SetLevels(0);
  HandsetFile("C/Folder/x.txt", "x", At(1));
  ASSERT_EQ(Backup(), 0);
  // From Backup\Internal\Folder four levels up is D:\, outside the data folder D:\Data.
  const fs::path outside = home_.root() / "pc";
  std::ofstream(outside / "victim.txt") << "keep";
  fs::create_directories(outside / "Kept");
  std::ofstream(outside / "Kept" / "k.txt") << "keep";
  // On the host this is a single file name inside Folder, since only a forward slash separates
  // there. Read as a PC path it climbs out of Folder, Internal, Backup and Data and names
  // D:\victim.txt.
  std::ofstream(Host("Backup/Internal/Folder") / "..\\..\\..\\..\\victim.txt") << "x";
  fs::create_directories(Host("Backup/Internal/Folder") / "..\\..\\..\\..\\Kept");

  HandsetRemove("C/Folder");
  // The result is left unchecked on purpose of the test: whatever the run makes of such names, the
  // files outside have to survive.
  Backup();
  EXPECT_TRUE(fs::exists(outside / "victim.txt"));
  EXPECT_TRUE(fs::exists(outside / "Kept" / "k.txt"));
}

TEST_F(RunBackupTest, UnchangedHandsetCopiesNothingAndStampsAgain) {
  HandsetFile("C/a.txt", "one", At(1));
  ASSERT_EQ(Backup(), 0);
  const auto before = Records();
  Connect();
  ASSERT_EQ(Scan(), 0);
  EXPECT_TRUE(state_->CopyList.empty());
  ASSERT_EQ(Run(), 0);
  EXPECT_EQ(state_->FilesCopied, 0);
  EXPECT_EQ(Records().size(), before.size());
  DWORD length = 0;
  EXPECT_NE(RegistryDefault(u"LastBackup", &length), u"<absent>");
}

TEST_F(RunBackupTest, TemporariesOfAnInterruptedRunAreRemovedAtEveryLevel) {
  HandsetFile("C/Docs/a.txt", "one", At(1));
  ASSERT_EQ(Backup(), 0);
  // A second version makes the next run create Archive1, so that leftovers can be planted in an
  // archive level as well as in Backup.
  HandsetFile("C/Docs/a.txt", "two", At(2));
  ASSERT_EQ(Backup(), 0);
  // What a run killed half-way leaves: the fetch's partial file, the platform copy's and the
  // device link's temporaries, and the mark of a run in progress.
  std::ofstream(Host("Backup/Internal/Docs") / "~dabackup:partial") << "half";
  std::ofstream(Host("Backup/Internal/Docs") / "~dabackup:partial-7") << "half";
  std::ofstream(Host("Archive1/Internal/Docs") / "~dabackup:copy-Xy12Zq") << "half";
  // Without write permission the leftover counts as read-only, which must not keep the clean-up
  // from removing it.
  fs::permissions(Host("Archive1/Internal/Docs") / "~dabackup:copy-Xy12Zq", fs::perms::owner_write,
                  fs::perm_options::remove);
  MarkTransferInProgress();

  Connect();
  ASSERT_EQ(Scan(), 0);
  EXPECT_TRUE(state_->ArchiveList.empty()) << "the scan leaves the partial file alone";
  EXPECT_EQ(Run(), 0);
  EXPECT_FALSE(PcExists("Backup/Internal/Docs/~dabackup:partial"));
  EXPECT_FALSE(PcExists("Backup/Internal/Docs/~dabackup:partial-7"));
  EXPECT_FALSE(PcExists("Archive1/Internal/Docs/~dabackup:copy-Xy12Zq"));
  EXPECT_FALSE(TransferMarked());
  EXPECT_EQ(PcFile("Backup/Internal/Docs/a.txt"), "two");
  EXPECT_EQ(PcFile("Archive1/Internal/Docs/a.txt"), "one");
  ExpectCatalogueMatchesDisk();
}

TEST_F(RunBackupTest, PartialFileCleanUpStaysInsideTheBackupFolder) {
  HandsetFile("C/Docs/a.txt", "one", At(1));
  ASSERT_EQ(Backup(), 0);
  // A host folder whose name leads from Backup\Internal\Docs to D:\Outside, outside D:\Data.
  const fs::path outside = home_.root() / "pc" / "Outside";
  fs::create_directories(outside);
  // The file bears the very name the clean-up looks for, so its name cannot save it; it survives
  // only if the search does not follow the folder name out of Backup.
  std::ofstream(outside / "~dabackup:partial") << "not ours";
  fs::create_directories(Host("Backup/Internal/Docs") / "..\\..\\..\\..\\Outside");
  MarkTransferInProgress();

  Connect();
  ASSERT_EQ(Scan(), 0);
  EXPECT_EQ(Run(), 0);
  EXPECT_TRUE(fs::exists(outside / "~dabackup:partial"));
}

TEST_F(RunBackupTest, RemainingTimeStartsFromThePreviousRunsFigures) {
  SetText(u"SOFTWARE\\Corvanta\\B417PhoneDock\\EPOCDevices\\EPOCUser\\EngineSettings\\Backup\\BytesPerSec", u"", u"1000");
  SetText(u"SOFTWARE\\Corvanta\\B417PhoneDock\\EPOCDevices\\EPOCUser\\EngineSettings\\Backup\\LastBaudRate", u"",
          u"57600");
  HandsetFile("C/a.bin", std::string(100'000, 'a'));
  Connect();
  ASSERT_EQ(Scan(), 0);
  // Drops whatever the scan reported, so that the first copying call found below belongs to the
  // run.
  progress_->calls.clear();
  ASSERT_EQ(Run(), 0);
  // After archiving: 100,000 bytes at 1,000 bytes per second measured at 57,600 baud, now at
  // 115,200 baud: 50 seconds.
  const auto first = std::find_if(progress_->calls.begin(), progress_->calls.end(),
                                  [](const RecordingProgress::Call& c) { return c.stage == 'p'; });
  ASSERT_NE(first, progress_->calls.end());
  // Twice the baud rate turns 1,000 bytes per second into 2,000, and 100,000 / 2,000 is 50.
  // Without that scaling the estimate would be 100.
  EXPECT_EQ(first->value, 50);
  for (const auto& call : progress_->calls) EXPECT_EQ(call.value % 5, 0);
}

TEST_F(RunBackupTest, FoldersMadeOnTheWayAreHidden) {
  // Hidden is kept in an extended attribute; a file system without them keeps nothing to test.
  fs::create_directories(Data() / "probe");
  if (files::SetFileAttributes(u"D:\\Data\\probe", files::FILE_ATTRIBUTE_HIDDEN) != 0) GTEST_SKIP();
  DWORD probe = 0;
  files::GetFileAttributes(u"D:\\Data\\probe", &probe);
  // Setting the attribute may succeed without the bit being kept, so it is read back before the
  // test relies on it.
  if ((probe & files::FILE_ATTRIBUTE_HIDDEN) == 0) GTEST_SKIP() << "no extended attributes here";
  HandsetFile("C/Docs/Sub/a.txt", "a");
  handset_.Folder("C/Empty");
  ASSERT_EQ(Backup(), 0);
  // Docs and Sub were made just to hold a.txt, unlike Empty, which is backed up for its own sake.
  EXPECT_TRUE(PcAttributes(u"D:\\Data\\Backup\\Internal\\Docs") & files::FILE_ATTRIBUTE_HIDDEN);
  EXPECT_TRUE(PcAttributes(u"D:\\Data\\Backup\\Internal\\Docs\\Sub") & files::FILE_ATTRIBUTE_HIDDEN);
  EXPECT_FALSE(PcAttributes(u"D:\\Data\\Backup\\Internal\\Empty") & files::FILE_ATTRIBUTE_HIDDEN)
      << "the empty folder itself is made plain";
}

}  // namespace
}  // namespace dab::engine::testing
