// Exclusion entries: folder entries by prefix of the folder, file entries by prefix of the
// entry, letters compared without case, and the 8-bit line reader.

#include <gtest/gtest.h>

#include <string>

#include "engine/core/exclusion_list.h"

namespace dab::engine {
namespace {

std::vector<BYTE> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

std::u16string FolderOf(std::u16string_view file) { return std::u16string(file.substr(0, file.rfind(u'\\') + 1)); }

TEST(ExclusionRules, AnswerForFilesAndFolders) {
  ExclusionRules rules;
  rules.AppendLines(Bytes("c:\\system\\\r\nc:\\documents\\secret.txt\n\nc:\\apps\nc:\\a.txt.old"));
  struct Case {
    std::u16string file;
    bool mayBackUp;
  } cases[] = {
      {u"c:\\System\\Apps\\x.app", false},        // folder entry, case ignored
      {u"C:\\SYSTEM\\x.dat", false},
      {u"c:\\documents\\secret.txt", false},      // equal to a file entry
      {u"c:\\documents\\secret.txt.bak", true},   // longer than the entry
      {u"c:\\documents\\secret.tx", false},       // the entry continues beyond it
      {u"c:\\apps\\x.dat", true},                 // "c:\apps" is a file entry
      {u"c:\\a.txt", false},                      // prefix of "c:\a.txt.old"
      {u"c:\\other\\x.dat", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(rules.MayBackUp(c.file.c_str(), FolderOf(c.file)), c.mayBackUp) << std::string(c.file.begin(), c.file.end());
  EXPECT_TRUE(rules.MayBackUp(nullptr, u"c:\\system\\"));
  // An empty folder is asked with its own path as both arguments.
  EXPECT_FALSE(rules.MayBackUp(u"c:\\system\\temp", u"c:\\system\\temp"));
  EXPECT_TRUE(rules.MayBackUp(u"c:\\systemx", u"c:\\systemx"));
}

TEST(ExclusionRules, AnEmptyListOrEmptyEntriesExcludeNothing) {
  ExclusionRules rules;
  EXPECT_TRUE(rules.MayBackUp(u"c:\\a", u"c:\\"));
  rules.AppendLines(Bytes("\n\n"));
  EXPECT_EQ(rules.Entries().size(), 2u);
  EXPECT_TRUE(rules.MayBackUp(u"c:\\a", u"c:\\"));
}

TEST(ExclusionRules, CompareAtMost259Characters) {
  const std::u16string folder = u"c:\\" + std::u16string(300, u'f') + u"\\";
  ExclusionRules rules;
  std::string entry = "c:\\" + std::string(256, 'f');  // 259 characters, no backslash
  rules.AppendLines(Bytes(entry));
  // The file path is cut at 259 characters, where it equals the entry.
  EXPECT_FALSE(rules.MayBackUp((folder + u"x").c_str(), folder));
}

TEST(ReadTextLines, SplitsAtLineEndsAndLongLines) {
  using Lines = std::vector<std::u16string>;
  EXPECT_EQ(ReadTextLines(Bytes("a\r\nb\nc")), (Lines{u"a", u"b", u"c"}));
  EXPECT_EQ(ReadTextLines(Bytes("a\n")), (Lines{u"a"}));
  EXPECT_EQ(ReadTextLines(Bytes("a\rb\r\n\r\n")), (Lines{u"a\rb", u""}));
  EXPECT_EQ(ReadTextLines(Bytes("")), Lines{});
  const std::vector<BYTE> high{0xE9, 0xFF, '\n'};
  EXPECT_EQ(ReadTextLines(high), (Lines{u"\u00E9\u00FF"}));

  const std::string longLine(kExclusionLineLimit * 2 + 5, 'x');
  Lines parts = ReadTextLines(Bytes(longLine + "\ny"));
  ASSERT_EQ(parts.size(), 4u);
  EXPECT_EQ(parts[0].size(), kExclusionLineLimit);
  EXPECT_EQ(parts[1].size(), kExclusionLineLimit);
  EXPECT_EQ(parts[2].size(), 5u);
  EXPECT_EQ(parts[3], u"y");
  EXPECT_EQ(ReadTextLines(Bytes(std::string(kExclusionLineLimit, 'x') + "\n")).size(), 1u);
}

}  // namespace
}  // namespace dab::engine
