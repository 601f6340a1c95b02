/*
 * Checks the bytes BuildDriveListing makes of one drive and the file sizes it notes for later
 * fetches. A test builds a host tree, sometimes with a manifest, opens it as a HandsetFolder, and
 * then either compares the listing's bytes directly or reads them back with test::ParseListing.
 * ReferenceListing writes the same format by a simple recursive walk and serves as the yardstick
 * for the threaded builder. The last test leaves the listing aside and compares two ways of
 * describing a single entry.
 */
#include "handset/listing.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>

#include "handset/backup_program.h"
#include "handset_builder.h"
#include "protocol_reader.h"

namespace dab::handset {
namespace {

// A fixed write time keeps the golden bytes the same on each run; a file's own creation time would
// change them.
constexpr FILETIME k2005{dab::time::FromTicks(127626053500000000ull)};  // 2005-06-07 08:09:10 UTC

// EXPECT is used because gtest's ASSERT macros return without a value and so do not compile in a
// function that returns one.
HandsetFolder OpenFolder(const test::HandsetBuilder& builder) {
  std::string error;
  auto folder = HandsetFolder::Open(builder.root(), &error);
  EXPECT_TRUE(folder) << error;
  return std::move(*folder);
}

// Pins down the format. Texts are a 16-bit count of units followed by UTF-16, and numbers have
// their lowest byte first. After an entry's name and attributes, bit 0x10 decides what follows: a
// folder has an entry count and its children, a file has time, size and type. A reader that
// misjudges the bit loses its place for the rest of the payload.
TEST(Listing, DriveWithOneEmptyFolderAndOneThreeByteFileGoldenBytes) {
  test::HandsetBuilder builder;
  builder.Folder("C/E");
  builder.File("C/f.txt", "abc", k2005);
  builder.Manifest("[types]\ntxt = Text\n");
  const HandsetFolder folder = OpenFolder(builder);
  ListedSizes sizes;
  const Bytes payload = BuildDriveListing(folder, u'C', {}, &sizes);
  const Bytes golden = {
      0x03, 0x00, 'C', 0, ':', 0, '\\', 0,                   // root name
      0x10, 0x00, 0x00, 0x00,                                 // the 32-bit value
      0x02, 0x00,                                             // entry count 2
      0x01, 0x00, 'E', 0,                                     // the folder's name
      0x10, 0x00, 0x00, 0x00,                                 // attributes: folder
      0x00, 0x00,                                             // its listing: entry count 0
      0x05, 0x00, 'f', 0, '.', 0, 't', 0, 'x', 0, 't', 0,     // the file's name
      0x00, 0x00, 0x00, 0x00,                                 // attributes
      0x80, 0xD5, 0xF4, 0x64, 0xA2, 0xD6, 0xE0, 0x00,         // handset time of 2005-06-07 08:09:10
      0x03, 0x00, 0x00, 0x00,                                 // size 3
      0x04, 0x00, 'T', 0, 'e', 0, 'x', 0, 't', 0,             // type
  };
  EXPECT_EQ(payload, golden);
  // Sizes are kept under the upper-case key, so f.txt is found as C:\F.TXT. The folder E leaves no
  // entry.
  EXPECT_EQ(sizes, (ListedSizes{{u"C:\\F.TXT", 3u}}));
}

// The attributes here come from two sources: the manifest for Report.doc and Docs, and the missing
// owner-write permission for locked.txt.
TEST(Listing, CarriesHostNamesAndAttributesAndHidesWhatIsNotHandset) {
  test::HandsetBuilder builder;
  builder.File("C/Docs/Report.doc", "12345");
  builder.File("C/Docs/back\\slash:colon", "x");
  builder.File("C/Docs/tab\tname.txt", "");
  builder.File("C/Docs/Empty/.gitkeep", "");
  const auto locked = builder.File("C/Docs/locked.txt", "ro");
  std::filesystem::permissions(locked, std::filesystem::perms::owner_write, std::filesystem::perm_options::remove);
  std::filesystem::create_symlink("/etc", builder.root() / "C" / "Docs" / "escape");
  builder.Manifest(
      "[entry C:\\Docs\\Report.doc]\nattributes = archive\ntype = Word\n"
      "[entry C:\\Docs]\nattributes = hidden\n");
  const HandsetFolder folder = OpenFolder(builder);
  // A caller that has no use for the sizes may pass null for them.
  auto listing = test::ParseListing(BuildDriveListing(folder, u'C', {}, nullptr));
  ASSERT_TRUE(listing);
  ASSERT_EQ(listing->entries.size(), 1u);
  const test::ListedEntry& docs = listing->entries[0];
  // 0x12 is the folder bit 0x10 with the manifest's hidden, 0x02.
  EXPECT_EQ(docs.attributes, 0x12u);
  std::vector<std::u16string> names;
  for (const auto& e : docs.children) names.push_back(e.name);
  // The order ignores case: by plain character codes "Empty" and "Report.doc" would come before
  // "back\slash:colon". The link "escape" is absent, and a backslash or colon in a host name is
  // passed on unchanged.
  EXPECT_EQ(names, (std::vector<std::u16string>{u"back\\slash:colon", u"Empty", u"locked.txt", u"Report.doc",
                                                 u"tab\tname.txt"}));
  // The .gitkeep lets an empty folder exist on the host but is itself not listed.
  EXPECT_TRUE(listing->Find(u"Docs\\Empty")->children.empty());
  EXPECT_EQ(listing->Find(u"Docs\\locked.txt")->attributes, 0x01u);
  EXPECT_EQ(listing->Find(u"Docs\\Report.doc")->attributes, 0x20u);
  EXPECT_EQ(listing->Find(u"Docs\\Report.doc")->type, u"Word");
  EXPECT_EQ(listing->Find(u"Docs\\Report.doc")->size, 5u);
}

// The length is passed explicitly, so no closing NUL is stored in the attribute. A failed ASSERT
// leaves just this helper, and the calling test goes on.
void SetXattr(const std::filesystem::path& file, const char* name, std::string_view value) {
  ASSERT_EQ(::setxattr(file.c_str(), name, value.data(), value.size(), 0), 0) << file << " " << name;
}

// A plpfuse mount of a real handset: drives named with their colon, hidden, system and archive
// as the letters of user.epoc, read-only as a missing owner-write permission.
TEST(Listing, PlpfuseMountHasDrivesWithColonsAndAttributesInUserEpoc) {
  test::HandsetBuilder builder;
  const auto plain = builder.File("C:/Documents/plain.txt", "p");
  const auto all = builder.File("C:/Documents/all.txt", "hsa");
  const auto archived = builder.File("C:/Documents/archived.txt", "a");
  const auto both = builder.File("C:/Documents/both.txt", "dos wins");
  const auto locked = builder.File("C:/Documents/locked.txt", "ro");
  builder.File("D:/Music/song.mp3", "la");
  // Tries one attribute first. Only ENOTSUP skips the test; after another error it goes on, and
  // the SetXattr calls below report what fails.
  if (::setxattr(plain.c_str(), "user.probe", "1", 1, 0) != 0 && errno == ENOTSUP) GTEST_SKIP() << "this file system keeps no user extended attributes";
  SetXattr(plain, "user.epoc", "");
  SetXattr(all, "user.epoc", "hsa");
  SetXattr(archived, "user.epoc", "a");
  SetXattr(both, "user.epoc", "h");
  SetXattr(both, "user.DOSATTRIB", "0x4");
  SetXattr(locked, "user.epoc", "a");
  // Must come after the attribute is set: Linux wants write permission on a file to change its
  // user attributes, so an ordinary user could no longer do it.
  std::filesystem::permissions(locked, std::filesystem::perms::owner_write, std::filesystem::perm_options::remove);
  SetXattr(builder.root() / "C:" / "Documents", "user.epoc", "h");

  const HandsetFolder folder = OpenFolder(builder);
  // Drives are reported by letter alone, although the host folders are named "C:" and "D:".
  EXPECT_EQ(folder.Drives(), (std::vector<char16_t>{u'C', u'D'}));
  auto listing = test::ParseListing(BuildDriveListing(folder, u'C', {}, nullptr));
  ASSERT_TRUE(listing);
  EXPECT_EQ(listing->root, u"C:\\");
  EXPECT_EQ(listing->Find(u"Documents")->attributes, 0x12u);
  EXPECT_EQ(listing->Find(u"Documents\\plain.txt")->attributes, 0x00u);
  // "hsa" adds up as hidden 0x02, system 0x04 and archive 0x20, giving 0x26.
  EXPECT_EQ(listing->Find(u"Documents\\all.txt")->attributes, 0x26u);
  EXPECT_EQ(listing->Find(u"Documents\\archived.txt")->attributes, 0x20u);
  // The "h" of user.epoc would add 0x02; the result is 0x04 alone, so the two attributes are not
  // merged.
  EXPECT_EQ(listing->Find(u"Documents\\both.txt")->attributes, 0x04u) << "user.DOSATTRIB before user.epoc";
  // Archive 0x20 from the letter "a" and read-only 0x01 from the permission are combined.
  EXPECT_EQ(listing->Find(u"Documents\\locked.txt")->attributes, 0x21u);
  auto music = test::ParseListing(BuildDriveListing(folder, u'D', {}, nullptr));
  ASSERT_TRUE(music);
  EXPECT_EQ(music->Find(u"Music\\song.mp3")->size, 2u);
}

// Extra entries bypass the checks on names: one climbs with "..", and another is 300 units long,
// more than a whole handset path may have. This lets a test confront a reader of listings with
// names that no valid path could hold.
TEST(Listing, FaultPlanAddsEntriesWithAnyName) {
  test::HandsetBuilder builder;
  builder.File("C/Documents/a.txt", "a");
  const HandsetFolder folder = OpenFolder(builder);
  std::vector<ExtraEntry> extras(3);
  // The folder is matched by key, so this spelling finds C:\Documents.
  extras[0].folder = u"c:\\documents";
  extras[0].name = u"..\\..\\..\\etc\\passwd";
  extras[0].size = 7;
  extras[1].folder = u"C:\\";
  extras[1].name = std::u16string(300, u'n');
  extras[1].isFolder = true;
  extras[2].folder = u"C:\\Nowhere";  // a folder the drive lacks: nowhere to list it
  extras[2].name = u"lost";
  auto listing = test::ParseListing(BuildDriveListing(folder, u'C', extras, nullptr));
  ASSERT_TRUE(listing);
  // Documents and the 300-unit folder make two; the entry for C:\Nowhere is dropped without an
  // error. Extras follow the real entries of their folder.
  ASSERT_EQ(listing->entries.size(), 2u);
  EXPECT_EQ(listing->entries[1].name, std::u16string(300, u'n'));
  EXPECT_TRUE(listing->entries[1].IsFolder());
  const auto& documents = listing->entries[0].children;
  ASSERT_EQ(documents.size(), 2u);
  EXPECT_EQ(documents[1].name, u"..\\..\\..\\etc\\passwd");
  EXPECT_EQ(documents[1].size, 7u);
}


// The listing as a plain walk gives it: each entry looked at by its whole host path and its
// handset path, folder after folder, on one thread.
class ReferenceListing {
 public:
  // Both arguments are kept as references and must outlive this object.
  ReferenceListing(const HandsetFolder& folder, const std::vector<ExtraEntry>& extras)
      : folder_(folder), extras_(extras) {}

  // Writes the root's name and the 32-bit value, then the whole tree below it. Unlike in
  // BuildDriveListing, `sizes` must not be null here.
  Bytes Drive(char16_t drive, ListedSizes* sizes) {
    HandsetPath root;
    root.drive = drive;
    out_.Text(root.Text());
    out_.U32(0x10);
    Folder(root, folder_.Resolve(root).host, sizes);
    return out_.Take();
  }

 private:
  void Folder(const HandsetPath& path, const std::filesystem::path& host, ListedSizes* sizes) {
    const std::vector<HostChild> children = folder_.Children(host);
    std::vector<const ExtraEntry*> extras;
    // The extras are gathered before anything is written, because the entry count that precedes
    // the entries includes them. An extra whose folder does not parse is passed over.
    for (const ExtraEntry& extra : extras_) {
      HandsetPath at;
      if (ParseHandsetPath(extra.folder, &at) == PathProblem::kNone && at.Key() == path.Key()) extras.push_back(&extra);
    }
    out_.U16(static_cast<std::uint16_t>(children.size() + extras.size()));
    for (const HostChild& child : children) {
      // The path grows by one name instead of being parsed from text. A host name that contains a
      // backslash thus stays a single name, where parsing would split it or drop an empty part.
      const HandsetPath childPath = path.Child(child.name);
      const EntryInfo info = folder_.Describe(childPath, child.host);
      out_.Text(info.name);
      out_.U32(info.attributes);
      // A subfolder's contents are written in full before its next sibling, and it gets no time,
      // size or type.
      if (info.IsFolder()) {
        Folder(childPath, child.host, sizes);
        continue;
      }
      out_.U64(static_cast<std::uint64_t>(dab::time::FileTimeToHandsetTime(info.lastWrite)));
      out_.U32(static_cast<std::uint32_t>(info.size));
      out_.Text(info.type);
      // Names that differ only in case share a key, so the later one replaces the earlier: of
      // same.txt and SAME.TXT one size remains.
      sizes->Set(childPath.Key(), static_cast<std::uint32_t>(info.size));
    }
    // Extras are not entered in `sizes`, which therefore holds just files found on the host.
    for (const ExtraEntry* extra : extras) {
      out_.Text(extra->name);
      out_.U32(extra->attributes | (extra->isFolder ? 0x10u : 0u));
      if (extra->isFolder) {
        // An extra folder is always empty; without this zero count a reader would take the next
        // entry's bytes for the count.
        out_.U16(0);
      } else {
        out_.U64(static_cast<std::uint64_t>(extra->handsetTime));
        out_.U32(extra->size);
        out_.Text(extra->type);
      }
    }
  }

  const HandsetFolder& folder_;
  const std::vector<ExtraEntry>& extras_;
  ByteWriter out_;
};

// The entries are read on several threads, and the bytes must still be those of a plain walk:
// the same order, names, keys (manifest details of entries deep down, the sizes the fetch goes
// by), attributes and the fault plan's entries in the same places, whatever the number of
// threads.
TEST(Listing, IsTheSameByteForByteOnAnyNumberOfThreadsAsAPlainWalk) {
  test::HandsetBuilder builder;
  // Every third folder has its files two levels further down, so the branches differ in depth.
  // File i of folder f is i + f bytes long, for example 9 for file4 of f5, so entries put in the
  // wrong place tend to show in the sizes too.
  for (int f = 0; f < 24; ++f) {
    const std::string folder = "C/Docs/f" + std::to_string(f) + (f % 3 == 0 ? "/deeper/still" : "");
    for (int i = 0; i < 5; ++i) builder.File(folder + "/file" + std::to_string(i) + ".txt", std::string(i + f, 'x'), k2005);
  }
  builder.File("C/Docs/back\\slash:colon", "x");
  // The host folder's name is "trail" with a backslash at its end.
  builder.File("C/trail\\/inner.doc", "in a folder whose name ends in a backslash");
  builder.File("C/Docs/f4/Deep/typed.bin", "typed by the manifest");
  builder.File("C/Mixed/\xC3\x84rger.txt", "umlaut");
  builder.File("C/Mixed/bad\xFF\xFEutf8", "not UTF-8");
  builder.File("C/Mixed/same.txt", "1");
  builder.File("C/Mixed/SAME.TXT", "22");  // one key for both: the last one listed counts
  builder.File("C/Mixed/Empty/.gitkeep", "");
  builder.File("C/Mixed/.dabackup-partial-3", "copy still being written");
  const auto locked = builder.File("C/Mixed/locked.txt", "ro");
  std::filesystem::permissions(locked, std::filesystem::perms::owner_write, std::filesystem::perm_options::remove);
  // Three kinds of link are covered: to a folder, to a file and to nothing. Following the first
  // would pull a host folder into the listing.
  std::filesystem::create_symlink("/etc", builder.root() / "C" / "Mixed" / "to-folder");
  std::filesystem::create_symlink(locked, builder.root() / "C" / "Mixed" / "to-file");
  std::filesystem::create_symlink("gone", builder.root() / "C" / "Mixed" / "dangling");
  ASSERT_EQ(::mkfifo((builder.root() / "C" / "Mixed" / "fifo").c_str(), 0600), 0);
  const auto hidden = builder.File("C/Docs/f5/hidden.txt", "h");
  // Where the file system refuses the attribute, the test is not skipped but goes on without the
  // attribute cases, since the order and the sizes can still be compared.
  if (::setxattr(hidden.c_str(), "user.DOSATTRIB", "0x22", 4, 0) == 0) {
    SetXattr(builder.root() / "C" / "Docs" / "f7", "user.epoc", "hs");
    SetXattr(builder.root() / "C" / "Docs" / "f7" / "file2.txt", "user.other", "not an attribute");
    SetXattr(builder.root() / "C" / "Docs" / "f8" / "file1.txt", "user.epoc", "a");
  }
  builder.Manifest(
      "[types]\ntxt = Text\n"
      "[entry C:\\Docs\\f4\\Deep\\typed.bin]\ntype = Typed\nattributes = system\n"
      "[entry C:\\Docs\\f3\\deeper\\still\\file4.txt]\nattributes = readonly hidden\n"
      "[entry C:\\Docs\\f9]\nattributes = archive\n");
  const HandsetFolder folder = OpenFolder(builder);
  std::vector<ExtraEntry> extras(3);
  extras[0].folder = u"C:\\";
  extras[0].name = u"extra at the root";
  // Both the other spelling and the depth matter: the extra has to be found by key three folders
  // down.
  extras[1].folder = u"c:\\docs\\F6\\deeper\\still";
  extras[1].name = u"..";
  extras[1].size = 9;
  extras[2].folder = u"C:\\Docs\\f12\\deeper";
  extras[2].name = u"extra folder";
  extras[2].isFolder = true;

  ListedSizes expectedSizes;
  // The plain walk takes its details from Children and Describe, so it cannot show a mistake in
  // those. The checks on the parsed result make sure that manifest details and omissions are right
  // before it is used for comparison.
  const Bytes expected = ReferenceListing(folder, extras).Drive(u'C', &expectedSizes);
  auto parsed = test::ParseListing(expected);
  ASSERT_TRUE(parsed);
  ASSERT_TRUE(parsed->Find(u"Docs\\f4\\Deep\\typed.bin"));
  EXPECT_EQ(parsed->Find(u"Docs\\f4\\Deep\\typed.bin")->type, u"Typed");
  EXPECT_EQ(parsed->Find(u"Docs\\f4\\Deep\\typed.bin")->attributes, 0x04u);
  // The first of the two backslashes before INNER.DOC belongs to the folder's name, the second
  // separates.
  EXPECT_EQ(expectedSizes.count(u"C:\\TRAIL\\\\INNER.DOC"), 1u) << "a name ending in \\ keeps it in the keys";
  ASSERT_TRUE(parsed->Find(u"Docs\\f3\\deeper\\still\\file4.txt"));
  // Readonly 0x01 and hidden 0x02 give 0x03.
  EXPECT_EQ(parsed->Find(u"Docs\\f3\\deeper\\still\\file4.txt")->attributes, 0x03u);
  ASSERT_TRUE(parsed->Find(u"Mixed"));
  // The six are Ärger.txt, the name that is not UTF-8, same.txt, SAME.TXT, Empty and locked.txt.
  EXPECT_EQ(parsed->Find(u"Mixed")->children.size(), 6u) << "links, the fifo and names not of the handset left out";
  for (unsigned workers : {1u, 2u, 4u, 16u}) {
    // Fresh for each number of threads, so that sizes left by an earlier round cannot hide ones
    // missing from this one.
    ListedSizes sizes;
    EXPECT_EQ(BuildDriveListing(folder, u'C', extras, &sizes, workers), expected) << workers << " threads";
    EXPECT_EQ(sizes, expectedSizes) << workers << " threads";
  }
}

// An entry that goes away between the folder's reading and its description is described as the
// plain walk describes a missing entry.
TEST(Listing, AnEntryGoneBeforeItIsDescribedIsDescribedAsByItsPath) {
  test::HandsetBuilder builder;
  builder.Manifest("[types]\ntxt = Text\n");
  const auto docs = builder.Folder("C/Docs");
  const HandsetFolder folder = OpenFolder(builder);
  // DescribeListed works from the open folder and the entry's name, Describe from the whole host
  // path. gone.txt was never created, which gives both the same view as a file deleted after the
  // folder was read.
  const int fd = ::open(docs.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  HandsetPath gone;
  ASSERT_EQ(ParseHandsetPath(u"C:\\Docs\\gone.txt", &gone), PathProblem::kNone);
  const EntryInfo listed = folder.DescribeListed(fd, docs, {"gone.txt", u"gone.txt", false}, gone.Key());
  ::close(fd);
  const EntryInfo walked = folder.Describe(gone, docs / "gone.txt");
  EXPECT_EQ(listed.name, walked.name);
  EXPECT_EQ(listed.attributes, walked.attributes);
  EXPECT_EQ(listed.size, walked.size);
  EXPECT_EQ(time::ToTicks(listed.lastWrite), time::ToTicks(walked.lastWrite));
  EXPECT_EQ(listed.type, walked.type);
  // Equal types could both be empty; this shows that the manifest's rule for txt applies even to a
  // file that is not there.
  EXPECT_EQ(listed.type, u"Text");
}

}  // namespace
}  // namespace dab::handset
