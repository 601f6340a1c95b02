// The folder handset of the Windows build: what its listing, its look at one entry and its files
// make of a host folder through kernel32 (reparse points, names Windows cannot open, the host
// file's own attributes, names matched without regard to case).

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "handset/backup_program.h"
#include "handset/folder_source.h"
#include "handset/handset_builder.h"
#include "handset/protocol_reader.h"
#include "platform/win32/files/kernel32_files.h"

namespace dab::handset {
namespace {

constexpr DWORD kArchive = 0x20;  // Wine sets it on every file

class WindowsFolderHandset : public ::testing::Test {
 protected:
  HandsetFolder Open(const std::filesystem::path& root) {
    std::string error;
    auto folder = HandsetFolder::Open(root, &error);
    EXPECT_TRUE(folder) << error;
    return folder ? std::move(*folder) : HandsetFolder{};
  }
  static HandsetPath Path(std::u16string_view text) {
    HandsetPath path;
    EXPECT_EQ(ParseHandsetPath(text, &path), PathProblem::kNone);
    return path;
  }

  test::HandsetBuilder builder_;
};

// Wine lists the sample's file named with a TAB, which no call can then open: the handset leaves
// it out, as it leaves out the placeholder, and lists the rest in its order.
TEST_F(WindowsFolderHandset, ListingLeavesOutNamesWindowsCannotOpen) {
  HandsetFolder folder = Open(std::filesystem::path(DABACKUP_EXAMPLES) / "handset");
  FolderSource source(&folder);
  std::vector<EntryInfo> entries;
  ASSERT_EQ(source.List(Path(u"C:\\Documents"), &entries), kErrNone);
  std::vector<std::u16string> names;
  for (const EntryInfo& entry : entries) names.push_back(entry.name);
  EXPECT_EQ(names, (std::vector<std::u16string>{u"Contract.txt", u"Empty", u"Letters", u"Reports", u"Zero.txt"}));

  const FaultPlan noFaults;
  BackupProgram program(&folder, &noFaults, folder.manifest().compression);
  const auto reply = test::DecodeReply(program.Handle(EncodeListDriveRequest({u"C:\\"})));
  ASSERT_TRUE(reply && reply->status == 0);
  const auto listing = test::ParseListing(reply->payload);
  ASSERT_TRUE(listing);
  EXPECT_EQ(listing->Find(u"Documents\\Notes\tdraft.txt"), nullptr);
  ASSERT_NE(listing->Find(u"Documents\\Letters\\2005\\Holiday plan.txt"), nullptr);
  EXPECT_TRUE(listing->Find(u"Documents\\Empty")->children.empty()) << "the placeholder is not listed";
  EXPECT_EQ(listing->Find(u"Documents\\Contract.txt")->attributes & 0x01, 0x01u) << "read-only from the manifest";
}

// A link to a folder (a reparse point) is not part of the handset: not listed, and no path goes
// through it. Wine shows a link to a file as the file itself, so only a folder's link is tried.
TEST_F(WindowsFolderHandset, ReparsePointIsNotPartOfTheHandset) {
  HandsetFolder folder = Open(DAB_LINKED_HANDSET);
  FolderSource source(&folder);
  std::vector<EntryInfo> entries;
  ASSERT_EQ(source.List(Path(u"C:\\"), &entries), kErrNone);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].name, u"real");
  EntryInfo info;
  EXPECT_EQ(source.Stat(Path(u"C:\\real\\a.txt"), &info), kErrNone);
  EXPECT_NE(source.Stat(Path(u"C:\\linked\\a.txt"), &info), kErrNone);
  std::unique_ptr<SourceFile> file;
  EXPECT_NE(source.Open(Path(u"C:\\linked\\a.txt"), &file), kErrNone);

  const FaultPlan noFaults;
  BackupProgram program(&folder, &noFaults, folder.manifest().compression);
  const auto reply = test::DecodeReply(program.Handle(EncodeListDriveRequest({u"C:\\"})));
  ASSERT_TRUE(reply && reply->status == 0);
  const auto listing = test::ParseListing(reply->payload);
  ASSERT_TRUE(listing);
  EXPECT_NE(listing->Find(u"real\\a.txt"), nullptr);
  EXPECT_EQ(listing->Find(u"linked"), nullptr);
}

// A path asked for in another case finds the entry, which is named as the disk spells it; its
// attributes are the host file's own.
TEST_F(WindowsFolderHandset, EntryIsNamedAsOnDiskWithItsHostAttributes) {
  const auto report = builder_.File("C/Docs/Report.doc", "12345");
  HandsetFolder folder = Open(builder_.root());
  FolderSource source(&folder);
  struct Case {
    std::uint32_t hostBits;
    DWORD seen;
  };
  for (const Case& c : {Case{0x00, 0x00}, Case{0x01, 0x01}, Case{0x02 | 0x04, 0x02 | 0x04}}) {
    SCOPED_TRACE(c.hostBits);
    ASSERT_EQ(win32::SetAttributes(report.u16string(), c.hostBits ? c.hostBits : 0x80), 0u);
    EntryInfo info;
    ASSERT_EQ(source.Stat(Path(u"C:\\DOCS\\report.DOC"), &info), kErrNone);
    EXPECT_EQ(info.name, u"Report.doc");
    EXPECT_EQ(info.size, 5u);
    EXPECT_EQ(info.attributes & ~kArchive, c.seen);
  }
  ASSERT_EQ(win32::SetAttributes(report.u16string(), 0x80), 0u);
}

// Names beyond ASCII are found, listed and made with their own spelling, never through the ANSI
// code page.
TEST_F(WindowsFolderHandset, NamesBeyondAsciiKeepTheirSpelling) {
  const std::filesystem::path docs = builder_.Folder("C/Docs");
  std::ofstream(docs / std::filesystem::path(u"caf\u00E9 \u65E5\u672C.txt")) << "abc";
  HandsetFolder folder = Open(builder_.root());
  FolderSource source(&folder);
  EntryInfo info;
  ASSERT_EQ(source.Stat(Path(u"C:\\Docs\\CAF\u00C9 \u65E5\u672C.TXT"), &info), kErrNone);
  EXPECT_EQ(info.name, u"caf\u00E9 \u65E5\u672C.txt");
  EXPECT_EQ(info.size, 3u);
  std::unique_ptr<SourceSink> sink;
  ASSERT_EQ(source.Create(Path(u"C:\\Docs\\na\u00EFve \u0436.txt"), &sink), kErrNone);
  ASSERT_EQ(sink->Commit(), kErrNone);
  EXPECT_TRUE(std::filesystem::exists(docs / std::filesystem::path(u"na\u00EFve \u0436.txt")));
}

TEST_F(WindowsFolderHandset, FilesOpenForReadingAndFoldersDoNot) {
  builder_.File("C/Docs/a.txt", "alpha");
  HandsetFolder folder = Open(builder_.root());
  FolderSource source(&folder);
  std::unique_ptr<SourceFile> file;
  ASSERT_EQ(source.Open(Path(u"C:\\Docs\\a.txt"), &file), kErrNone);
  ASSERT_EQ(file->Size(), 5u);
  std::uint8_t bytes[8] = {};
  std::size_t got = 0;
  ASSERT_EQ(file->Read(bytes, &got), kErrNone);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), got), "alpha");
  EXPECT_EQ(source.Open(Path(u"C:\\Docs"), &file), kErrAccessDenied);
  EXPECT_EQ(source.Open(Path(u"C:\\Docs\\missing.txt"), &file), kErrNotFound);
}

TEST_F(WindowsFolderHandset, WrittenFileIsCommittedWhole) {
  builder_.Folder("C/Docs");
  HandsetFolder folder = Open(builder_.root());
  FolderSource source(&folder);
  std::unique_ptr<SourceSink> sink;
  ASSERT_EQ(source.Create(Path(u"C:\\Docs\\new.txt"), &sink), kErrNone);
  const std::string text = "written through kernel32";
  ASSERT_EQ(sink->Write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}), kErrNone);
  ASSERT_EQ(sink->Commit(), kErrNone);
  sink.reset();
  std::ifstream in(builder_.root() / "C/Docs/new.txt", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);
}

}  // namespace
}  // namespace dab::handset
