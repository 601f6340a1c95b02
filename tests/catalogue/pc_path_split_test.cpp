// Splitting PC copy paths into the catalogue's texts, below the DataPath of the registry.

#include <gtest/gtest.h>

#include "catalogue/catalogue_fixture.h"
#include "catalogue/pc_path_split.h"

namespace dab::catalogue::test {
namespace {

using PcPathSplitTest = CatalogueTest;

// One copy path with its handset path, and the parts expected from the two. The letter is the
// first character of the handset path in its own case, or 0 when that path is empty.
struct SplitCase {
  const char16_t* pcPath;
  const char16_t* handsetPath;
  const char16_t* fileName;
  const char16_t* driveId;
  const char16_t* folderPath;
  std::int16_t level;
  char16_t letter;
};

// The level comes from the digits after "Archive": "Archive12" gives 12, while "Archive" without
// digits gives 0, as "Backup" does. The folder path leaves out the drive folder, so a file
// directly below "Internal" has an empty one.
constexpr SplitCase kSplits[] = {
    {u"D:\\Data\\Backup\\Internal\\System\\Apps\\a.app", u"c:\\System\\Apps\\a.app", u"a.app", u"Internal",
     u"System\\Apps", 0, u'c'},
    {u"D:\\Data\\Archive12\\Internal\\a.app", u"", u"a.app", u"Internal", u"", 12, 0},
    {u"D:\\Data\\Archive1\\MMC Card\\Docs\\x\\y.txt", u"D:\\Docs\\x\\y.txt", u"y.txt", u"MMC Card", u"Docs\\x", 1,
     u'D'},
    {u"D:\\Data\\Archive\\Internal\\a.app", u"", u"a.app", u"Internal", u"", 0, 0},
    {u"D:\\Data\\Backup\\Internal\\Documents", u"C:\\Documents\\", u"Documents", u"Internal", u"", 0, u'C'},
};

TEST_F(PcPathSplitTest, CopyPathsBecomeTheirParts) {
  // A data path with or without its final backslash must give the same parts, and the location
  // comes back without it.
  for (const char16_t* dataPath : {u"D:\\Data", u"D:\\Data\\"}) {
    SetDataPath(dataPath);
    for (const SplitCase& c : kSplits) {
      SCOPED_TRACE(text::ToUtf8Lossy(dataPath) + " " + text::ToUtf8Lossy(c.pcPath));
      const PcPathParts parts = SplitPcPath(kDevice, c.pcPath, c.handsetPath);
      EXPECT_EQ(parts.backupLocation, u"D:\\Data");
      EXPECT_EQ(parts.fileName, c.fileName);
      EXPECT_EQ(parts.driveId, c.driveId);
      EXPECT_EQ(parts.folderPath, c.folderPath);
      EXPECT_EQ(parts.archiveLevel, c.level);
      EXPECT_EQ(parts.driveLetter, c.letter);
    }
  }
}

TEST_F(PcPathSplitTest, WithoutAReadableDataPathTheSplitStartsAtPositionOne) {
  // "\Backup\Internal\a.app" is what the engine would build from an empty data path.
  const auto expectUnread = [] {
    const PcPathParts parts = SplitPcPath(kDevice, u"\\Backup\\Internal\\Docs\\a.app", u"c:\\Docs\\a.app");
    EXPECT_EQ(parts.backupLocation, u"");
    EXPECT_EQ(parts.archiveLevel, 0);
    EXPECT_EQ(parts.driveId, u"Internal");
    EXPECT_EQ(parts.folderPath, u"Docs");
    EXPECT_EQ(parts.fileName, u"a.app");
  };
  {
    // This has to run before the key is created below, since the key stays for the rest of the
    // test.
    SCOPED_TRACE("no device key");
    expectUnread();
  }
  reg::UniqueKey key;
  ASSERT_EQ(reg::RegCreateKeyEx(reg::HKEY_CURRENT_USER,
                                std::u16string(u"SOFTWARE\\Corvanta\\B417PhoneDock\\EPOCDevices\\") + kDevice, key.Put()),
            ERROR_SUCCESS);
  // Seven characters make 14 bytes, or 16 with the closing NUL. The lengths 16, 15 and 14 used
  // below follow from that.
  const std::u16string data = u"D:\\Data";
  const auto* bytes = reinterpret_cast<const BYTE*>(data.c_str());
  const std::vector<BYTE> long520(520, 0x41);
  // Registry values that must count as no data path. The first holds the complete text in 16
  // bytes, so its type alone is the reason.
  struct Unaccepted {
    const char* what;
    DWORD type;
    const BYTE* data;
    DWORD length;
  } cases[] = {
      {"REG_EXPAND_SZ", reg::REG_EXPAND_SZ, bytes, 16},
      {"odd length", reg::REG_SZ, bytes, 15},
      {"empty", reg::REG_SZ, bytes, 0},
      {"520 bytes", reg::REG_SZ, long520.data(), 520},
  };
  // Each case overwrites the same DataPath value, so none depends on the one before.
  for (const Unaccepted& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(reg::RegSetValueEx(key.Get(), u"DataPath", c.type, c.data, c.length), ERROR_SUCCESS);
    expectUnread();
  }
  // Without its NUL the text ends at the data length.
  ASSERT_EQ(reg::RegSetValueEx(key.Get(), u"DataPath", reg::REG_SZ, bytes, 14), ERROR_SUCCESS);
  EXPECT_EQ(ReadDataPath(kDevice), u"D:\\Data");
}

}  // namespace
}  // namespace dab::catalogue::test
