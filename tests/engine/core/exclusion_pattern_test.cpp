// Exclusion patterns: names anywhere, wildcard paths name by name, and the check that tells a
// list's author which lines can match nothing.

#include <gtest/gtest.h>

#include <string>

#include "engine/core/exclusion_list.h"

namespace dab::engine {
namespace {

std::vector<BYTE> Bytes(std::string_view text) { return {text.begin(), text.end()}; }

std::u16string FolderOf(std::u16string_view file) { return std::u16string(file.substr(0, file.rfind(u'\\') + 1)); }

std::string Narrow(std::u16string_view text) { return {text.begin(), text.end()}; }

TEST(ExclusionPatterns, NamesAndWildcardPaths) {
  struct Case {
    const char16_t* entry;
    const char16_t* file;
    bool mayBackUp;
  } cases[] = {
      {u"*.mp3", u"C:\\Music\\Song.MP3", false},            // a name in any folder, case ignored
      {u"*.mp3", u"C:\\Music\\Song.mp3.txt", true},
      {u"*.mp3", u"C:\\x.mp3", false},
      {u"Thumbs.db", u"D:\\Photos\\2005\\thumbs.db", false},  // a plain name is a name anywhere
      {u"Cache", u"C:\\Apps\\Cache\\a.dat", false},          // ... and a folder of that name
      {u"Cache", u"C:\\Apps\\Cached\\a.dat", true},
      {u"C:", u"C:\\a.dat", true},                           // the drive is no folder name
      {u"D:\\Photos\\*.jpg", u"D:\\Photos\\a.JPG", false},
      {u"D:\\Photos\\*.jpg", u"D:\\Photos\\2005\\a.jpg", true},  // * stays within one name
      {u"D:\\Photos\\*.jpg", u"C:\\Photos\\a.jpg", true},
      {u"?:\\Photos\\*.jpg", u"C:\\Photos\\a.jpg", false},
      {u"C:\\*\\Cache\\", u"C:\\Apps\\Cache\\x\\y.dat", false},  // a folder pattern: all below
      {u"C:\\*\\Cache\\", u"C:\\Cache\\y.dat", true},
      {u"C:\\Doc?\\", u"C:\\Docs\\y.dat", false},
      {u"C:\\Music\\", u"C:\\music\\a\\b.mp3", false},      // a plain folder entry, as before
      {u"c:\\a.txt.old", u"c:\\a.txt", false},              // a plain file entry keeps its prefix rule
  };
  for (const Case& c : cases) {
    ExclusionRules rules;
    rules.Append(c.entry);
    EXPECT_EQ(rules.MayBackUp(c.file, FolderOf(c.file)), c.mayBackUp) << Narrow(c.entry) << " / " << Narrow(c.file);
  }
}

TEST(ExclusionPatterns, EmptyFoldersAreAskedByTheirOwnPath) {
  ExclusionRules rules;
  rules.Append(u"Cache");
  rules.Append(u"C:\\Photos\\*\\");
  EXPECT_FALSE(rules.MayBackUp(u"C:\\Apps\\Cache", u"C:\\Apps\\Cache"));
  EXPECT_FALSE(rules.MayBackUp(u"C:\\Photos\\2005\\Empty", u"C:\\Photos\\2005\\Empty"));
  // The folder a folder pattern names is not below itself, as with a plain folder entry.
  EXPECT_TRUE(rules.MayBackUp(u"C:\\Photos\\2005", u"C:\\Photos\\2005"));
}

TEST(ExclusionPatterns, LinesThatCanMatchNothingAreNotedWithTheirListAndLine) {
  ExclusionRules rules;
  rules.AppendCheckedLines(u"/home/ann/list.txt",
                           {u"C:\\Music\\", u"", u"Music\\", u"C:Music", u"C:\\a:b", u"C:\\a\\\\b", u"D:", u"*.mp3"});
  std::vector<std::pair<std::size_t, std::u16string>> noted;
  for (const ExclusionProblem& problem : rules.Problems()) {
    EXPECT_EQ(problem.list, u"/home/ann/list.txt");
    EXPECT_FALSE(problem.reason.empty());
    noted.emplace_back(problem.line, problem.entry);
  }
  EXPECT_EQ(noted, (std::vector<std::pair<std::size_t, std::u16string>>{
                       {3, u"Music\\"}, {4, u"C:Music"}, {5, u"C:\\a:b"}, {6, u"C:\\a\\\\b"}, {7, u"D:"}}));
  // Every line is still an entry, so that the list's answers do not depend on the check.
  EXPECT_EQ(rules.Entries().size(), 8u);
  rules.Clear();
  EXPECT_TRUE(rules.Problems().empty());
}

TEST(ReadUserListLines, Utf8CommentsAndSlashes) {
  using Lines = std::vector<std::u16string>;
  EXPECT_EQ(ReadUserListLines(Bytes("# music\r\nC:/Music/\n  # indented\nD:\\M\xc3\xbcsik\\\n")),
            (Lines{u"", u"C:\\Music\\", u"", u"D:\\Müsik\\"}));
  // Bytes that are not UTF-8 are one character each, as in the handset's lists.
  EXPECT_EQ(ReadUserListLines(Bytes("D:\\M\xfcsik\\")), (Lines{u"D:\\M\u00fcsik\\"}));
  EXPECT_EQ(ReadUserListLines(Bytes("")), Lines{});
}

}  // namespace
}  // namespace dab::engine
