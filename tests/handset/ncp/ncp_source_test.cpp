// The NCP client against the simulator serving a folder handset: every answer through the file
// service equals the folder's own, and what a restore sets arrives on the handset.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>

#include "handset/ncp/epoc_errors.h"
#include "handset/ncp/simulated_handset.h"
#include "platform/base/text.h"

namespace dab::handset::ncp {
namespace {

// Checks the NCP client by asking the same question twice, through the link with ncp() and
// directly with folder(), and expecting equal answers. For restores it writes through the link and
// looks at the result through the folder source or in the host's files. Path, ExpectSameEntry,
// HostBytes and ReadAll serve these comparisons. The tests build their own simulated handset, so a
// change or a dropped link in one does not reach the next. The last test needs no simulator, as it
// is about a port without a daemon.
HandsetPath Path(std::u16string_view text) {
  HandsetPath path;
  EXPECT_EQ(ParseHandsetPath(text, &path), PathProblem::kNone);
  return path;
}

// The folder's entry is the expected side. Ticks are 100 ns, so dividing by 10 drops the digit the
// link cannot carry: 19 and 10 ticks both count as 1 microsecond. The type is not compared here;
// it has its own test.
void ExpectSameEntry(const EntryInfo& folder, const EntryInfo& ncp, const std::u16string& where) {
  SCOPED_TRACE(text::ToUtf8Lossy(where));
  EXPECT_EQ(ncp.name, folder.name);
  EXPECT_EQ(ncp.attributes, folder.attributes);
  EXPECT_EQ(ncp.size, folder.size);
  // The file service carries microseconds.
  EXPECT_EQ(time::ToTicks(ncp.lastWrite) / 10, time::ToTicks(folder.lastWrite) / 10);
}

// Reads in binary so that bytes compare exactly. A file that cannot be opened gives an empty
// string.
std::string HostBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Reads the whole file with one Read call and leaves the outcome in status, which must not be
// null. A failed open returns before the file pointer is used.
Bytes ReadAll(HandsetSource& source, const HandsetPath& path, HandsetStatus* status) {
  std::unique_ptr<SourceFile> file;
  *status = source.Open(path, &file);
  if (*status != kErrNone) return {};
  // Ten bytes more than the reported size, so a source that delivers more than it announced shows
  // up as a longer result; the resize below cuts the buffer to what arrived.
  Bytes bytes(static_cast<std::size_t>(file->Size()) + 10);
  std::size_t got = 0;
  *status = file->Read(bytes, &got);
  bytes.resize(got);
  return bytes;
}

TEST(NcpSource, DrivesAndVolumeNamesAreTheHandsets) {
  test::SimulatedHandset handset;
  std::vector<SourceDrive> folder, ncp;
  ASSERT_EQ(handset.folder().Drives(&folder), kErrNone);
  ASSERT_EQ(handset.ncp().Drives(&ncp), kErrNone);
  ASSERT_EQ(ncp.size(), 2u);
  for (std::size_t i = 0; i < ncp.size(); ++i) {
    EXPECT_EQ(ncp[i].letter, folder[i].letter);
    EXPECT_EQ(ncp[i].volume, folder[i].volume);
  }
  EXPECT_EQ(ncp[1].volume, u"MemoryCard");
  EXPECT_EQ(handset.ncp().BaudRate(), 115200u);
}

TEST(NcpSource, EveryFolderListsAsTheFolderHandsetDoes) {
  test::SimulatedHandset handset;
  std::size_t files = 0;
  // A std::function, so that the lambda can call itself through its captured name. An ASSERT
  // inside it leaves only the current folder's call, and the walk of the parent goes on.
  std::function<void(const HandsetPath&)> walk = [&](const HandsetPath& at) {
    std::vector<EntryInfo> folder, ncp;
    ASSERT_EQ(handset.folder().List(at, &folder), kErrNone);
    ASSERT_EQ(handset.ncp().List(at, &ncp), kErrNone);
    // Entries are paired by index from here on, so the counts must match first, and both sources
    // must list in the same order.
    ASSERT_EQ(ncp.size(), folder.size()) << text::ToUtf8Lossy(at.Text());
    for (std::size_t i = 0; i < ncp.size(); ++i) {
      ExpectSameEntry(folder[i], ncp[i], at.Child(folder[i].name).Text());
      if (folder[i].IsFolder()) {
        walk(at.Child(folder[i].name));
      } else {
        ++files;
        HandsetStatus status = kErrNone;
        const Bytes viaNcp = ReadAll(handset.ncp(), at.Child(ncp[i].name), &status);
        ASSERT_EQ(status, kErrNone);
        EXPECT_EQ(viaNcp, ReadAll(handset.folder(), at.Child(folder[i].name), &status));
      }
    }
  };
  walk(Path(u"C:\\"));
  walk(Path(u"D:\\"));
  // Guards against an empty success: two sources that both listed nothing would agree at every
  // step above.
  EXPECT_EQ(files, 6u);
}

TEST(NcpSource, TypesComeFromTheFilesUids) {
  test::SimulatedHandset handset;
  EntryInfo letter, plain;
  ASSERT_EQ(handset.ncp().Stat(Path(u"C:\\Documents\\Letter"), &letter), kErrNone);
  ASSERT_EQ(handset.ncp().Stat(Path(u"C:\\Documents\\Contract.txt"), &plain), kErrNone);
  EXPECT_EQ(letter.type, u"UID 10000037 1000006D 1000007F");
  // No UIDs means no type; the .txt extension does not supply one.
  EXPECT_EQ(plain.type, u"");
  EXPECT_EQ(plain.attributes, kAttributeReadOnly | kAttributeArchive);
}

TEST(NcpSource, TimesFollowTheHandsetsClock) {
  // The handset keeps UTC+2; a client told so reads the same instants, one told UTC reads them
  // two hours late.
  SimulatorOptions options;
  options.utcOffsetMinutes = 120;
  // The options set the simulator's clock, the second argument what the client is told about it.
  test::SimulatedHandset told(options, 120);
  test::SimulatedHandset untold(options, 0);
  EntryInfo folder, right, wrong;
  const HandsetPath path = Path(u"C:\\Documents\\Contract.txt");
  ASSERT_EQ(told.folder().Stat(path, &folder), kErrNone);
  ASSERT_EQ(told.ncp().Stat(path, &right), kErrNone);
  ASSERT_EQ(untold.ncp().Stat(path, &wrong), kErrNone);
  EXPECT_EQ(time::ToTicks(right.lastWrite), time::ToTicks(folder.lastWrite));
  // Noon UTC stands as 14:00 on the handset. Read as UTC, that is two hours too late, or
  // 72,000,000,000 ticks.
  EXPECT_EQ(time::ToTicks(wrong.lastWrite) - time::ToTicks(folder.lastWrite), 2ull * 3600 * 10'000'000);
}

TEST(NcpSource, AttributesAndTimesSetForARestoreReachTheHandset) {
  SimulatorOptions options;
  options.utcOffsetMinutes = -300;
  test::SimulatedHandset handset(options, -300);
  const HandsetPath path = Path(u"D:\\Photos\\p1.jpg");
  // A whole number of microseconds, so it crosses the link without rounding and can be compared to
  // the exact tick below.
  const FILETIME when = time::FromTicks(132'000'000'000'000'000ull);
  ASSERT_EQ(handset.ncp().SetAttributes(path, kAttributeReadOnly | kAttributeArchive), kErrNone);
  // The file is already read-only here; setting its time must work all the same.
  ASSERT_EQ(handset.ncp().SetLastWrite(path, when), kErrNone);
  EntryInfo info;
  ASSERT_EQ(handset.folder().Stat(path, &info), kErrNone);
  EXPECT_EQ(info.attributes, kAttributeReadOnly | kAttributeArchive);
  EXPECT_EQ(time::ToTicks(info.lastWrite), time::ToTicks(when));
  // Setting attributes replaces the whole set: read-only, left out this time, must be gone
  // afterwards.
  ASSERT_EQ(handset.ncp().SetAttributes(path, kAttributeArchive), kErrNone);
  ASSERT_EQ(handset.folder().Stat(path, &info), kErrNone);
  EXPECT_EQ(info.attributes, kAttributeArchive);
}

TEST(NcpSource, FilesAndFoldersWrittenForARestoreArriveOnTheHandset) {
  test::SimulatedHandset handset;
  const HandsetPath folder = Path(u"D:\\Restored\\Deeper");
  ASSERT_EQ(handset.ncp().MakeFolder(folder), kErrNone);
  const HandsetPath partial = folder.Child(u"part");
  const HandsetPath file = folder.Child(u"Caf\u00e9.bin");
  std::unique_ptr<SourceSink> sink;
  ASSERT_EQ(handset.ncp().Create(partial, &sink), kErrNone);
  Bytes content(5000);
  // The product wraps at 256, so i = 9 gives 279 - 256 = 23. As 31 is odd, each run of 256 bytes
  // holds every value once, and a lost or shifted byte changes the comparison.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>(i * 31);
  ASSERT_EQ(sink->Write(content), kErrNone);
  ASSERT_EQ(sink->Commit(), kErrNone);
  // The content is written and committed under a temporary name and only then takes its final one,
  // the order a restore needs so that a half-written file never bears the real name.
  ASSERT_EQ(handset.ncp().Rename(partial, file), kErrNone);
  EXPECT_EQ(HostBytes(handset.builder().root() / "D" / "Restored" / "Deeper" / "Caf\xC3\xA9.bin"),
            std::string(content.begin(), content.end()));
  // The name is taken now; the folder is not empty.
  ASSERT_EQ(handset.ncp().Create(partial, &sink), kErrNone);
  ASSERT_EQ(sink->Commit(), kErrNone);
  EXPECT_EQ(handset.ncp().Rename(partial, file), kErrAlreadyExists);
  EXPECT_EQ(handset.ncp().RemoveFolder(folder), kErrInUse);
  // Both files have to go before RemoveFolder can succeed; the second Delete of the same file
  // shows that the first took effect.
  ASSERT_EQ(handset.ncp().Delete(partial), kErrNone);
  ASSERT_EQ(handset.ncp().Delete(file), kErrNone);
  EXPECT_EQ(handset.ncp().Delete(file), kErrNotFound);
  ASSERT_EQ(handset.ncp().RemoveFolder(folder), kErrNone);
  EXPECT_FALSE(std::filesystem::exists(handset.builder().root() / "D" / "Restored" / "Deeper"));
  // A read-only file is not deleted.
  EXPECT_EQ(handset.ncp().Delete(Path(u"C:\\Documents\\Contract.txt")), kErrAccessDenied);
}

TEST(NcpSource, MissingEntriesAnswerTheHandsetsErrors) {
  test::SimulatedHandset handset;
  struct Case {
    std::u16string_view path;
    HandsetStatus status;
    DWORD win32;
  };
  // Three depths of absence with three answers: a missing file in a folder that exists, a missing
  // folder, and a drive that is not there.
  for (const Case& c : {Case{u"C:\\Documents\\none.txt", kErrNotFound, 2},
                        Case{u"C:\\Nowhere\\a.txt", kErrPathNotFound, 3},
                        Case{u"E:\\a.txt", kErrNotReady, 21}}) {
    SCOPED_TRACE(text::ToUtf8Lossy(c.path));
    EntryInfo info;
    EXPECT_EQ(handset.ncp().Stat(Path(c.path), &info), c.status);
    std::unique_ptr<SourceFile> file;
    EXPECT_EQ(handset.ncp().Open(Path(c.path), &file), c.status);
    EXPECT_EQ(Win32FromEpoc(c.status), c.win32);
  }
  std::vector<EntryInfo> entries;
  EXPECT_EQ(handset.ncp().List(Path(u"C:\\Nowhere"), &entries), kErrPathNotFound);
  std::unique_ptr<SourceFile> file;
  // A folder that exists but is opened as a file is refused as access denied, not as missing.
  EXPECT_EQ(handset.ncp().Open(Path(u"C:\\Documents"), &file), kErrAccessDenied);
}

TEST(NcpSource, ADroppedLinkAnswersDisconnectedAndTheNextRequestConnectsAgain) {
  SimulatorOptions options;
  options.dropAfter = 3;
  test::SimulatedHandset handset(options);
  EntryInfo info;
  const HandsetPath path = Path(u"C:\\Documents\\Contract.txt");
  // These use up the three requests allowed by dropAfter, so the fourth Stat meets the dropped
  // link.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(handset.ncp().Stat(path, &info), kErrNone);
  EXPECT_EQ(handset.ncp().Stat(path, &info), kEpocDisconnected);
  EXPECT_EQ(Win32FromEpoc(kEpocDisconnected), 2250u);
  // While the handset is away, ncpd says so.
  std::string error;
  ConnectProblem problem = ConnectProblem::kNone;
  // A separate client on the same address, because Stat returns only a status, while Connect also
  // gives the problem and its message.
  RfsvClient probe(handset.client().Address());
  EXPECT_NE(probe.Connect(&error, &problem), kEpocNone);
  EXPECT_EQ(problem, ConnectProblem::kNoHandset);
  EXPECT_NE(error.find("no handset connected"), std::string::npos) << error;
  EXPECT_EQ(handset.ncp().Stat(path, &info), kEpocDisconnected);
  handset.simulator().RestoreLink();
  // The same source object answers again, with no call to reconnect it.
  EXPECT_EQ(handset.ncp().Stat(path, &info), kErrNone);
}

// Nothing accepts the connection, so the problem is kNoDaemon; in the test above the daemon
// answered but had no handset. The two need different advice, hence the check on the message.
TEST(NcpSource, NoDaemonIsToldApartFromNoHandset) {
  NcpAddress address;
  address.port = 1;  // nothing listens there
  RfsvClient client(address);
  std::string error;
  ConnectProblem problem = ConnectProblem::kNone;
  EXPECT_NE(client.Connect(&error, &problem), kEpocNone);
  EXPECT_EQ(problem, ConnectProblem::kNoDaemon);
  EXPECT_NE(error.find("is ncpd running"), std::string::npos) << error;
}

}  // namespace
}  // namespace dab::handset::ncp
