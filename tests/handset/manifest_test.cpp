/*
 * Checks that manifest text turns into settings and lookups, and that bad text is refused with the
 * line it went wrong on. The tests hand whole texts to ParseManifest and then query the Manifest
 * it returns by drive letter or by path. One test skips the parser to pin the defaults, and the
 * last reads only the error string.
 */
#include "handset/manifest.h"

#include <gtest/gtest.h>

namespace dab::handset {
namespace {

// Uses EXPECT because ASSERT needs a void function, so a path that does not parse marks the test
// failed but lets it run on.
HandsetPath Path(std::u16string_view text) {
  HandsetPath path;
  EXPECT_EQ(ParseHandsetPath(text, &path), PathProblem::kNone);
  return path;
}

TEST(Manifest, ReadsEverySection) {
  std::string error;
  auto manifest = ParseManifest(
      "\xEF\xBB\xBF; a sample\r\n"
      "[handset]\n"
      "baud = 57600\n"
      "compression = off\n"
      "\n"
      "[drive d]\n"
      "volume = Card \xC3\xA9t\xC3\xA9\n"
      "[types]\n"
      "doc = Word\n"
      "*.TXT = Text\n"
      "[entry C:\\Documents\\Letter.doc]\n"
      "type = Word letter\n"
      "attributes = readonly archive\n"
      "[entry C:\\System]\n"
      "attributes = 0x16\n",
      &error);
  ASSERT_TRUE(manifest) << error;
  EXPECT_EQ(manifest->baudRate, 57600u);
  EXPECT_EQ(manifest->compression, CompressionMode::kOff);
  EXPECT_EQ(manifest->VolumeName(u'D'), u"Card été");
  EXPECT_EQ(manifest->FileType(Path(u"C:\\x\\notes.txt")), u"Text");
  EXPECT_EQ(manifest->FileType(Path(u"C:\\x\\other.DOC")), u"Word");
  // The type of the entry itself wins over the one its extension doc would give, and the path
  // matches in another case.
  EXPECT_EQ(manifest->FileType(Path(u"c:\\documents\\letter.doc")), u"Word letter");
  EXPECT_EQ(manifest->FileType(Path(u"C:\\x\\noextension")), u"");
  ASSERT_NE(manifest->Details(Path(u"C:\\Documents\\Letter.doc")), nullptr);
  // readonly is 0x01 and archive is 0x20, together 0x21.
  EXPECT_EQ(manifest->Details(Path(u"C:\\Documents\\Letter.doc"))->attributes, 0x21u);
  // 0x16 is 0x10 + 0x04 + 0x02, and dropping 0x10 leaves 0x06.
  EXPECT_EQ(manifest->Details(Path(u"C:\\System"))->attributes, 0x06u);  // never the folder bit
}

TEST(Manifest, DefaultsWithoutAManifest) {
  Manifest manifest;
  EXPECT_EQ(manifest.baudRate, 115200u);
  EXPECT_EQ(manifest.compression, CompressionMode::kAuto);
  EXPECT_EQ(manifest.VolumeName(u'C'), u"");
  EXPECT_EQ(manifest.VolumeName(u'D'), u"Drive D");
}

TEST(Manifest, SaysWhichLineIsWrong) {
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"[handset]\nbaud = fast\n", "line 2: baud"},
      {"baud = 1\n", "line 1: a setting before any section"},
      {"[drive DE]\n", "line 1: a drive section"},
      {"[handset]\n\n[nonsense]\n", "line 3: unknown section"},
      {"[entry C:\\a\\..\\b]\n", "line 1: an entry section"},
      {"[entry C:\\a]\nattributes = sticky\n", "line 2: attributes"},
      {"[handset]\ncompression = maybe\n", "line 2: compression"},
      {"[handset]\nno equals sign\n", "line 2: expected key = value"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_FALSE(ParseManifest(c.text, &error)) << c.text;
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace dab::handset
