/*
 * Puts path texts through ParseHandsetPath and checks the canonical text and name count of
 * accepted ones, the PathProblem of refused ones, and that Key() ignores case. The parser fills a
 * HandsetPath through a pointer, and its contents are read here only after the answer was kNone.
 */
#include "handset/handset_path.h"

#include <gtest/gtest.h>

namespace dab::handset {
namespace {

TEST(HandsetPath, ParsesDriveRootsAndNames) {
  // `names` does not count the drive, so a bare root has 0. The drive letter comes out in upper
  // case, while names keep their spelling.
  struct Case {
    std::u16string text;
    std::u16string canonical;
    std::size_t names;
  } cases[] = {
      {u"C:\\", u"C:\\", 0},
      {u"c:", u"C:\\", 0},
      {u"d:\\Documents\\a.doc", u"D:\\Documents\\a.doc", 2},
      {u"C:\\Documents\\", u"C:\\Documents", 1},         // a trailing backslash names the folder
      {u"C:\\a\\\\b", u"C:\\a\\b", 2},                   // empty names are dropped
      {u"C:\\we:ird\\tab\there", u"C:\\we:ird\\tab\there", 2},
      {u"C:\\...", u"C:\\...", 1},                       // only "." and ".." are refused
  };
  for (const Case& c : cases) {
    HandsetPath path;
    ASSERT_EQ(ParseHandsetPath(c.text, &path), PathProblem::kNone);
    EXPECT_EQ(path.Text(), c.canonical);
    EXPECT_EQ(path.names.size(), c.names);
  }
}

TEST(HandsetPath, RefusesPathsThatCouldLeaveTheHandset) {
  // The text with a NUL states its length, 6, because without it the string would end at the NUL
  // and be the valid C:\a.
  struct Case {
    std::u16string text;
    PathProblem problem;
  } cases[] = {
      {u"", PathProblem::kBadName},
      {u"C", PathProblem::kBadName},
      {u"1:\\a", PathProblem::kBadName},
      {u"C:a", PathProblem::kBadName},
      {u"\\etc\\passwd", PathProblem::kBadName},
      {u"/etc/passwd", PathProblem::kBadName},
      {u"C:\\..\\..\\etc", PathProblem::kBadName},
      {u"C:\\Documents\\..", PathProblem::kBadName},
      {u"C:\\.\\a", PathProblem::kBadName},
      {u"C:\\a/../../b", PathProblem::kBadName},
      {std::u16string(u"C:\\a\0b", 6), PathProblem::kBadName},
      {u"C:\\" + std::u16string(257, u'x'), PathProblem::kTooLong},  // 260 units; 259 is the limit
  };
  for (const Case& c : cases) {
    HandsetPath path;
    EXPECT_EQ(ParseHandsetPath(c.text, &path), c.problem) << std::string(c.text.begin(), c.text.end());
  }
  // Three units of root, 255 of name and the closing backslash make 259, exactly the limit.
  HandsetPath longest;
  EXPECT_EQ(ParseHandsetPath(u"C:\\" + std::u16string(255, u'x') + u"\\", &longest), PathProblem::kNone);
}

// Ä and ä must fold too, so folding ASCII letters alone would not pass.
TEST(HandsetPath, KeysCompareWithoutCase) {
  HandsetPath a;
  HandsetPath b;
  ASSERT_EQ(ParseHandsetPath(u"c:\\DOCUMENTS\\Ärger.txt", &a), PathProblem::kNone);
  ASSERT_EQ(ParseHandsetPath(u"C:\\documents\\ärger.TXT", &b), PathProblem::kNone);
  EXPECT_EQ(a.Key(), b.Key());
}

}  // namespace
}  // namespace dab::handset
