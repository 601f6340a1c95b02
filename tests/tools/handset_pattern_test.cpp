// Which handset files a pattern names.

#include <gtest/gtest.h>

#include "tools/handset_pattern.h"

namespace dab::tools {
namespace {

struct Case {
  const char16_t* pattern;
  const char16_t* path;
  bool matches;
};

TEST(HandsetPattern, FilesFoldersWildcardsAndBareNames) {
  const Case cases[] = {
      {u"C:\\Documents\\a.txt", u"C:\\Documents\\a.txt", true},
      {u"c:\\DOCUMENTS\\A.TXT", u"C:\\Documents\\a.txt", true},      // case is ignored, the drive's too
      {u"C:/Documents/a.txt", u"C:\\Documents\\a.txt", true},        // forward slashes
      {u"C:\\Documents\\a.txt", u"C:\\Documents\\a.txt.bak", false},
      {u"C:\\Documents", u"C:\\Documents\\Letters\\b.txt", true},    // a folder: everything below it
      {u"C:\\Documents\\", u"C:\\Documents\\b.txt", true},
      {u"C:\\Doc", u"C:\\Documents\\b.txt", false},                  // names are whole
      {u"C:\\Documents\\*.txt", u"C:\\Documents\\b.txt", true},
      {u"C:\\Documents\\*.txt", u"C:\\Documents\\Letters\\b.txt", false},  // * stays within a name
      {u"C:\\Documents\\*", u"C:\\Documents\\Letters\\b.txt", true},  // ... but a folder it names holds all
      {u"C:\\*\\b.txt", u"C:\\Documents\\b.txt", true},
      {u"C:\\Documents\\?.txt", u"C:\\Documents\\b.txt", true},
      {u"C:\\Documents\\?.txt", u"C:\\Documents\\bb.txt", false},
      {u"C:", u"C:\\Documents\\b.txt", true},                        // a drive
      {u"C:\\", u"C:\\b.txt", true},
      {u"D:", u"C:\\b.txt", false},
      {u"b.txt", u"C:\\Documents\\Letters\\b.txt", true},            // a bare name: in every folder
      {u"*.TXT", u"D:\\x.txt", true},
      {u"Letters", u"C:\\Documents\\Letters\\b.txt", true},          // a bare folder name: all below it
      {u"b.txt", u"C:\\Documents\\b.txt.old", false},
      {u"*", u"C:\\a", true},
      {u"", u"C:\\a", false},
      {u"a*b*c", u"C:\\axxbyyc", true},
      {u"a*b*c", u"C:\\axxbyy", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pattern, c.pattern + std::char_traits<char16_t>::length(c.pattern)) + " ~ " +
                 std::string(c.path, c.path + std::char_traits<char16_t>::length(c.path)));
    EXPECT_EQ(HandsetPattern(c.pattern).Matches(c.path), c.matches);
  }
}

}  // namespace
}  // namespace dab::tools
