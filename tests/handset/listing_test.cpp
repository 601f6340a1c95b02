#include "handset/listing.h"

#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <cerrno>

#include "handset/backup_program.h"
#include "handset_builder.h"
#include "protocol_reader.h"

namespace dab::handset {
namespace {

constexpr FILETIME k2005{dab::time::FromTicks(127626053500000000ull)};  // 2005-06-07 08:09:10 UTC

HandsetFolder OpenFolder(const test::HandsetBuilder& builder) {
  std::string error;
  auto folder = HandsetFolder::Open(builder.root(), &error);
  EXPECT_TRUE(folder) << error;
  return std::move(*folder);
}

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
  EXPECT_EQ(sizes, (ListedSizes{{u"C:\\F.TXT", 3u}}));
}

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
  auto listing = test::ParseListing(BuildDriveListing(folder, u'C', {}, nullptr));
  ASSERT_TRUE(listing);
  ASSERT_EQ(listing->entries.size(), 1u);
  const test::ListedEntry& docs = listing->entries[0];
  EXPECT_EQ(docs.attributes, 0x12u);
  std::vector<std::u16string> names;
  for (const auto& e : docs.children) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::u16string>{u"back\\slash:colon", u"Empty", u"locked.txt", u"Report.doc",
                                                 u"tab\tname.txt"}));
  EXPECT_TRUE(listing->Find(u"Docs\\Empty")->children.empty());
  EXPECT_EQ(listing->Find(u"Docs\\locked.txt")->attributes, 0x01u);
  EXPECT_EQ(listing->Find(u"Docs\\Report.doc")->attributes, 0x20u);
  EXPECT_EQ(listing->Find(u"Docs\\Report.doc")->type, u"Word");
  EXPECT_EQ(listing->Find(u"Docs\\Report.doc")->size, 5u);
}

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
  if (::setxattr(plain.c_str(), "user.probe", "1", 1, 0) != 0 && errno == ENOTSUP) GTEST_SKIP() << "this file system keeps no user extended attributes";
  SetXattr(plain, "user.epoc", "");
  SetXattr(all, "user.epoc", "hsa");
  SetXattr(archived, "user.epoc", "a");
  SetXattr(both, "user.epoc", "h");
  SetXattr(both, "user.DOSATTRIB", "0x4");
  SetXattr(locked, "user.epoc", "a");
  std::filesystem::permissions(locked, std::filesystem::perms::owner_write, std::filesystem::perm_options::remove);
  SetXattr(builder.root() / "C:" / "Documents", "user.epoc", "h");

  const HandsetFolder folder = OpenFolder(builder);
  EXPECT_EQ(folder.Drives(), (std::vector<char16_t>{u'C', u'D'}));
  auto listing = test::ParseListing(BuildDriveListing(folder, u'C', {}, nullptr));
  ASSERT_TRUE(listing);
  EXPECT_EQ(listing->root, u"C:\\");
  EXPECT_EQ(listing->Find(u"Documents")->attributes, 0x12u);
  EXPECT_EQ(listing->Find(u"Documents\\plain.txt")->attributes, 0x00u);
  EXPECT_EQ(listing->Find(u"Documents\\all.txt")->attributes, 0x26u);
  EXPECT_EQ(listing->Find(u"Documents\\archived.txt")->attributes, 0x20u);
  EXPECT_EQ(listing->Find(u"Documents\\both.txt")->attributes, 0x04u) << "user.DOSATTRIB before user.epoc";
  EXPECT_EQ(listing->Find(u"Documents\\locked.txt")->attributes, 0x21u);
  auto music = test::ParseListing(BuildDriveListing(folder, u'D', {}, nullptr));
  ASSERT_TRUE(music);
  EXPECT_EQ(music->Find(u"Music\\song.mp3")->size, 2u);
}

TEST(Listing, FaultPlanAddsEntriesWithAnyName) {
  test::HandsetBuilder builder;
  builder.File("C/Documents/a.txt", "a");
  const HandsetFolder folder = OpenFolder(builder);
  std::vector<ExtraEntry> extras(3);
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
  ASSERT_EQ(listing->entries.size(), 2u);
  EXPECT_EQ(listing->entries[1].name, std::u16string(300, u'n'));
  EXPECT_TRUE(listing->entries[1].IsFolder());
  const auto& documents = listing->entries[0].children;
  ASSERT_EQ(documents.size(), 2u);
  EXPECT_EQ(documents[1].name, u"..\\..\\..\\etc\\passwd");
  EXPECT_EQ(documents[1].size, 7u);
}

}  // namespace
}  // namespace dab::handset
