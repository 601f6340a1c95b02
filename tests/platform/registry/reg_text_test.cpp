// .reg text: export and import give back every value's type, bytes and length; a file with a
// syntax error names its line and changes nothing.

#include <gtest/gtest.h>

#include <map>
#include <tuple>
#include <vector>

#include "platform/base/text.h"
#include "platform/registry/registry.h"
#include "platform/registry/temp_home.h"

namespace dab::reg {
namespace {

using Snapshot = std::map<std::u16string, std::tuple<DWORD, std::vector<BYTE>>>;

// Every key (as "path\") and value (as "path\name=") of a tree, read through the Win32 calls.
void Collect(HKEY key, const std::u16string& path, Snapshot& out) {
  // A key gets an entry of its own even when it holds no values, so losing an empty key changes
  // the snapshot.
  out[path + u"\\"] = {};
  std::u16string name;
  DWORD type = 0;
  std::vector<BYTE> data;
  // Indexes run from 0 until the first call that does not succeed, which ends the list.
  for (DWORD i = 0; RegEnumValue(key, i, &name, &type, &data) == ERROR_SUCCESS; ++i) {
    out[path + u"\\" + name + u"="] = {type, data};
  }
  for (DWORD i = 0; RegEnumKey(key, i, &name) == ERROR_SUCCESS; ++i) {
    UniqueKey child;
    // A failed ASSERT leaves just this call of Collect; the callers go on, but the test is marked
    // as failed.
    ASSERT_EQ(RegOpenKeyEx(key, name, child.Put()), ERROR_SUCCESS);
    Collect(child.Get(), path + u"\\" + name, out);
  }
}

Snapshot TakeSnapshot() {
  Snapshot out;
  Collect(HKEY_CLASSES_ROOT, u"HKCR", out);
  Collect(HKEY_CURRENT_USER, u"HKCU", out);
  Collect(HKEY_LOCAL_MACHINE, u"HKLM", out);
  return out;
}

// Writes each unit low byte first and adds no NUL; callers that want one put it in the text. A
// nonzero size pads with zeros, or cuts, to exactly that many bytes.
std::vector<BYTE> Utf16Bytes(std::u16string_view text, std::size_t size = 0) {
  std::vector<BYTE> bytes;
  for (char16_t c : text) {
    bytes.push_back(static_cast<BYTE>(c & 0xFF));
    bytes.push_back(static_cast<BYTE>(c >> 8));
  }
  if (size != 0) bytes.resize(size, 0);
  return bytes;
}

void Set(HKEY key, std::u16string_view name, DWORD type, const std::vector<BYTE>& bytes) {
  ASSERT_EQ(RegSetValueEx(key, name, type, bytes.data(), static_cast<DWORD>(bytes.size())), ERROR_SUCCESS);
}

// Fills three hives with values that are hard to carry through text: odd lengths, missing or extra
// NULs, line breaks, unusual types and names full of punctuation. The round-trip tests compare
// them byte for byte.
void FillRegistry() {
  UniqueKey key;
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"Software\\Corvanta\\B417PhoneDock\\EngineSettings\\Backup\\Device",
                           key.Put()),
            ERROR_SUCCESS);
  // The text takes 16 bytes and the other 504 are zeros, so the length itself must survive and not
  // just the text.
  Set(key.Get(), u"", REG_SZ, Utf16Bytes(u"EPOCUser", 520));
  Set(key.Get(), u"Plain", REG_SZ, Utf16Bytes(std::u16string(u"C:\\Path \"quoted\" ünï") + u'\0'));
  Set(key.Get(), u"OneByte", REG_SZ, {0});
  // Stored without a closing NUL, 18 bytes. Import ends a quoted text with a NUL, so the quoted
  // form would come back as 20 bytes.
  Set(key.Get(), u"NoNul", REG_SZ, Utf16Bytes(u"Apartment"));
  // Three bytes are one and a half UTF-16 units, which no quoted text can express.
  Set(key.Get(), u"Odd", REG_SZ, {'a', 0, 'b'});
  Set(key.Get(), u"Line", REG_SZ, Utf16Bytes(std::u16string(u"a\nb") + u'\0'));
  // The explicit length 4 keeps the inner NUL and the last one; without it the string would end
  // after "a".
  Set(key.Get(), u"Inner", REG_SZ, Utf16Bytes(std::u16string(u"a\0b\0", 4)));
  Set(key.Get(), u"Expand", REG_EXPAND_SZ, Utf16Bytes(std::u16string(u"%HOME%\\x") + u'\0'));
  Set(key.Get(), u"Multi", REG_MULTI_SZ, Utf16Bytes(std::u16string(u"a\0bc\0\0", 6)));
  Set(key.Get(), u"Dword", REG_DWORD, {7, 0, 0, 0});
  // Two bytes are too few for the dword: form, which gives back four.
  Set(key.Get(), u"ShortDword", REG_DWORD, {7, 0});
  Set(key.Get(), u"Qword", REG_QWORD, {1, 2, 3, 4, 5, 6, 7, 8});
  Set(key.Get(), u"Empty", REG_BINARY, {});
  std::vector<BYTE> longData(300);
  // The cast keeps the low byte, so the values wrap: index 37 gives 259, stored as 3.
  for (std::size_t i = 0; i < longData.size(); ++i) longData[i] = static_cast<BYTE>(i * 7);
  Set(key.Get(), u"Long", REG_BINARY, longData);
  // The name holds a quote, a backslash, a bracket and an equals sign, so a reader must find its
  // end by the closing quote and not by the first '='.
  Set(key.Get(), u"we\"ird\\name ] =", REG_NONE, {1});
  // A type number without a name of its own; the export writes it inside hex( ).
  Set(key.Get(), u"Big type", 0xDEADBEEF, {2});

  UniqueKey odd;
  // A key line must be read up to its last ']', because this name contains one itself.
  ASSERT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, u"CLSID\\a]b [c]\\Über", odd.Put()), ERROR_SUCCESS);
  ASSERT_EQ(SetStringValue(odd.Get(), u"", u""), ERROR_SUCCESS);
  // Without values, this key can be carried by its key line alone.
  UniqueKey empty;
  ASSERT_EQ(RegCreateKeyEx(HKEY_LOCAL_MACHINE, u"Empty", empty.Put()), ERROR_SUCCESS);
  ASSERT_EQ(SetStringValue(HKEY_LOCAL_MACHINE, u"", u"hive default"), ERROR_SUCCESS);
}

TEST(RegTextTest, ExportThenImportGivesBackExactBytes) {
  std::string exported;
  Snapshot original;
  {
    test::TempHome home;
    FillRegistry();
    original = TakeSnapshot();
    ASSERT_EQ(ExportRegText(&exported), ERROR_SUCCESS);
  }
  // The first home has gone out of scope, so everything the snapshot finds below must come from
  // the import.
  test::TempHome fresh;
  std::string error;
  ASSERT_EQ(ImportRegText(exported, &error), ERROR_SUCCESS) << error << "\n" << exported;
  EXPECT_EQ(TakeSnapshot(), original) << exported;

  // A second export has to match exactly, which also fixes the order and the spelling of what is
  // written.
  std::string again;
  ASSERT_EQ(ExportRegText(&again), ERROR_SUCCESS);
  EXPECT_EQ(again, exported);

  // Readable where the bytes allow it; hex where a text would not give the same bytes back.
  for (const char* line : {
           "\"Plain\"=\"C:\\\\Path \\\"quoted\\\" ünï\"\n",
           "\"Dword\"=dword:00000007\n",
           "\"OneByte\"=hex(1):00\n",
           "\"Odd\"=hex(1):61,00,62\n",
           "\"Expand\"=hex(2):25,00,48,00,4f,00,4d,00,45,00,25,00,5c,00,78,00,00,00\n",
           "\"Empty\"=hex:\n",
           "\"we\\\"ird\\\\name ] =\"=hex(0):01\n",
           "\"Big type\"=hex(deadbeef):02\n",
           "[HKEY_CLASSES_ROOT\\CLSID\\a]b [c]\\Über]\n@=\"\"\n",
           "[HKEY_LOCAL_MACHINE]\n@=\"hive default\"\n",
       }) {
    // The searched texts include their line breaks, so a value with extra data after it does not
    // match.
    EXPECT_NE(exported.find(line), std::string::npos) << line;
  }
  EXPECT_TRUE(exported.starts_with("Windows Registry Editor Version 5.00\n\n"));
}

// Expects lines that end with LF alone; a CR already there would be doubled.
std::string WithCrLf(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// The two mark bytes come first and then each unit with its low byte first. A character outside
// the basic plane stays two units.
std::string AsUtf16WithBom(std::string_view text) {
  std::string out = "\xFF\xFE";
  for (char16_t c : text::FromUtf8(text)) {
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
  return out;
}

TEST(RegTextTest, FileBytesAreTheRegistryEditorsUtf16WithCrLfAndImportBack) {
  std::string exported;
  Snapshot original;
  {
    test::TempHome home;
    FillRegistry();
    original = TakeSnapshot();
    ASSERT_EQ(ExportRegText(&exported), ERROR_SUCCESS);
  }
  const std::string file = RegFileBytes(exported);
  ASSERT_GE(file.size(), 2u);
  EXPECT_EQ(file.substr(0, 2), "\xFF\xFE") << "byte order mark";
  // An odd length must stop the test here, as the loop below reads bytes in pairs.
  ASSERT_EQ(file.size() % 2, 0u);
  std::u16string units;
  // Starts at 2 to skip the byte order mark.
  for (std::size_t i = 2; i < file.size(); i += 2)
    units.push_back(static_cast<char16_t>(static_cast<unsigned char>(file[i]) | static_cast<unsigned char>(file[i + 1]) << 8));
  EXPECT_TRUE(units.starts_with(u"Windows Registry Editor Version 5.00\r\n\r\n"));
  // "Ü" must be one unit, 00DC. UTF-8 bytes merely widened to 16 bits would give two, 00C3 and
  // 009C, and not match.
  EXPECT_NE(units.find(u"[HKEY_CLASSES_ROOT\\CLSID\\a]b [c]\\Über]\r\n"), std::u16string::npos) << "UTF-16, not bytes";
  for (std::size_t at = units.find(u'\n'); at != std::u16string::npos; at = units.find(u'\n', at + 1))
    ASSERT_EQ(units[at - 1], u'\r') << "every line ends with CR LF, at unit " << at;

  test::TempHome fresh;
  std::string error;
  // The same call takes these file bytes and the plain UTF-8 text of the test above.
  ASSERT_EQ(ImportRegText(file, &error), ERROR_SUCCESS) << error;
  EXPECT_EQ(TakeSnapshot(), original);
}

// Gathers the forms an import must accept: a comment line, spaces around '=', hex data continued
// on a second line, deletion of a value and of a key, and a short hive name with a key path in
// another case.
constexpr std::string_view kHandWritten =
    "Windows Registry Editor Version 5.00\n"
    "\n"
    "; settings for the test\n"
    "[HKEY_CURRENT_USER\\Software\\Test]\n"
    "@=\"default\"\n"
    "\"Text\"=\"a \\\"b\\\" c:\\\\d\"\n"
    "\"Number\" = dword:0000002A\n"
    "\"Bin\"=hex:01,02,\\\n"
    "  03,04\n"
    "\"Exp\"=hex(2):25,00,58,00,25,00,00,00\n"
    "\"Q\"=hex(b):01,00,00,00,00,00,00,00\n"
    "\"Gone\"=-\n"
    "\n"
    "[HKCU\\software\\test\\Sub]\n"
    "\"x\"=\"y\"\n"
    "\n"
    "[-HKEY_CURRENT_USER\\Software\\Old]\n";

TEST(RegTextTest, ImportUnderstandsTheStandardForms) {
  const std::pair<const char*, std::string> encodings[] = {
      {"UTF-8", std::string(kHandWritten)},
      {"UTF-8 with BOM and CRLF", "\xEF\xBB\xBF" + WithCrLf(kHandWritten)},
      {"UTF-16 as regedit saves it", AsUtf16WithBom(WithCrLf(kHandWritten))},
  };
  for (const auto& [what, file] : encodings) {
    SCOPED_TRACE(what);
    test::TempHome home;
    UniqueKey old;
    // The old key gets a child so that the [-key] line has to remove a whole subtree.
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"Software\\Old\\Deeper", old.Put()), ERROR_SUCCESS);
    UniqueKey testKey;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"Software\\Test", testKey.Put()), ERROR_SUCCESS);
    // The value must exist beforehand, or its absence after the import would prove nothing.
    ASSERT_EQ(SetStringValue(testKey.Get(), u"Gone", u"x"), ERROR_SUCCESS);

    std::string error;
    ASSERT_EQ(ImportRegText(file, &error), ERROR_SUCCESS) << error;

    Snapshot s = TakeSnapshot();
    // A missing path makes at() throw, which fails the test; deleted entries are therefore checked
    // with count().
    auto value = [&](std::u16string_view path) { return s.at(u"HKCU\\Software\\Test" + std::u16string(path)); };
    EXPECT_EQ(value(u"\\="), std::make_tuple(REG_SZ, Utf16Bytes(std::u16string(u"default") + u'\0')));
    EXPECT_EQ(value(u"\\Text="), std::make_tuple(REG_SZ, Utf16Bytes(std::u16string(u"a \"b\" c:\\d") + u'\0')));
    // The digits 0000002A are a number, stored low byte first as 2A 00 00 00.
    EXPECT_EQ(value(u"\\Number="), std::make_tuple(REG_DWORD, std::vector<BYTE>{0x2A, 0, 0, 0}));
    EXPECT_EQ(value(u"\\Bin="), std::make_tuple(REG_BINARY, std::vector<BYTE>{1, 2, 3, 4}));
    // Hex data is taken as it stands: the last two zero bytes are in the file and not added by the
    // import.
    EXPECT_EQ(value(u"\\Exp="), std::make_tuple(REG_EXPAND_SZ, std::vector<BYTE>{0x25, 0, 0x58, 0, 0x25, 0, 0, 0}));
    EXPECT_EQ(value(u"\\Q="), std::make_tuple(REG_QWORD, std::vector<BYTE>{1, 0, 0, 0, 0, 0, 0, 0}));
    // Written as HKCU\software\test in the file, yet found below Software\Test: an existing key
    // keeps its stored spelling.
    EXPECT_EQ(value(u"\\Sub\\x="), std::make_tuple(REG_SZ, Utf16Bytes(std::u16string(u"y") + u'\0')));
    EXPECT_EQ(s.count(u"HKCU\\Software\\Test\\Gone="), 0u);
    EXPECT_EQ(s.count(u"HKCU\\Software\\Old\\"), 0u);
    EXPECT_EQ(s.count(u"HKCU\\Software\\Old\\Deeper\\"), 0u);
  }
}

TEST(RegTextTest, SyntaxErrorNamesTheLineAndImportsNothing) {
  struct Case {
    const char* text;
    const char* error;  // the start of the message
  };
  // Each file starts with a valid change, so a partial import would show.
  const std::string valid = "Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\Imported]\n\"v\"=\"x\"\n";
  const Case cases[] = {
      {"REGEDIT4\n[HKEY_CURRENT_USER\\Imported]\n", "line 1: "},
      {"[HKEY_NOWHERE\\x]\n", "line 4: unknown hive \"HKEY_NOWHERE\""},
      {"[HKEY_CURRENT_USER\\x\n", "line 4: a key line must end with ']'"},
      {"[HKEY_CURRENT_USER\\a\\\\b]\n", "line 4: empty key name"},
      {"[-HKEY_CURRENT_USER]\n", "line 4: a hive cannot be deleted"},
      {"\"p\"=\"C:\\Temp\"\n", "line 4: a backslash in a quoted text"},
      {"\"p\"=\"open\n", "line 4: missing closing quote"},
      {"\"p\" \"x\"\n", "line 4: expected '='"},
      {"\"n\"=dword:xyz\n", "line 4: dword: needs 1 to 8 hex digits"},
      {"\"n\"=dword:123456789\n", "line 4: dword: needs 1 to 8 hex digits"},
      {"\"b\"=hex:01,02,\\\n  03,zz\n", "line 5: \"zz\" is not a hex byte"},
      {"\"b\"=hex:01,,02\n", "line 4: \"\" is not a hex byte"},
      {"\"b\"=hex(2:01\n", "line 4: hex(n): needs a type"},
      {"\"b\"=hex:01,\\\n", "line 4: the value continues past the end of the file"},
      {"\"a\"=foo\n", "line 4: unknown value data \"foo\""},
      {"\"a\"=\"b\" trailing\n", "line 4: unexpected text after the closing quote"},
      {"\n\nnonsense\n", "line 6: unexpected text \"nonsense\""},
      {"[-HKEY_CURRENT_USER\\Imported]\n\"v\"=\"x\"\n", "line 5: a value cannot follow a [-key] line"},
      {"\"bad\"=\"\xC3\x28\"\n", "line 4: the line is not valid UTF-8 text"},
  };
  test::TempHome home;
  // Gives the snapshot some content, so an import that cleared the registry before failing would
  // show as well.
  ASSERT_EQ(SetStringValue(HKEY_CURRENT_USER, u"existing", u"kept"), ERROR_SUCCESS);
  const Snapshot before = TakeSnapshot();
  for (const auto& c : cases) {
    // The REGEDIT4 case tests the header itself, so it must be the first line and cannot follow
    // the valid part.
    std::string file = std::string(c.text).starts_with("REGEDIT4") ? std::string(c.text) : valid + c.text;
    SCOPED_TRACE(file);
    std::string error;
    EXPECT_EQ(ImportRegText(file, &error), ERROR_INVALID_DATA);
    EXPECT_TRUE(error.starts_with(c.error)) << error;
    EXPECT_EQ(TakeSnapshot(), before);
  }
  std::string error;
  // Needs a file of its own, because the valid part would already have supplied a key line.
  EXPECT_EQ(ImportRegText("Windows Registry Editor Version 5.00\n\"v\"=\"x\"\n", &error), ERROR_INVALID_DATA);
  EXPECT_EQ(error, "line 2: a value must follow a [key] line");
}

TEST(RegTextTest, ExportOfOneTreeUsesTheStoredSpelling) {
  test::TempHome home;
  FillRegistry();
  std::string text;
  // The path is given in another case, while the output must show the names as they were created.
  ASSERT_EQ(ExportRegText(&text, u"hkey_current_user\\SOFTWARE\\corvanta"), ERROR_SUCCESS);
  // The export begins at the requested key; its parent Software gets no line.
  EXPECT_TRUE(text.starts_with("Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Corvanta]\n"))
      << text;
  EXPECT_NE(text.find("[HKEY_CURRENT_USER\\Software\\Corvanta\\B417PhoneDock\\EngineSettings\\Backup\\Device]"),
            std::string::npos);
  EXPECT_EQ(text.find("HKEY_CLASSES_ROOT"), std::string::npos);
  // A key that does not exist and a hive that is not supported give different errors.
  EXPECT_EQ(ExportRegText(&text, u"HKEY_CURRENT_USER\\Software\\Nothing"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(ExportRegText(&text, u"HKEY_USERS\\x"), ERROR_INVALID_PARAMETER);
}

TEST(RegTextTest, NameWithALineBreakIsNotExportedAsLinesOfItsOwn) {
  // A handset's volume name becomes a key name below Drives; it must not be able to write
  // lines of its own into an export that is imported later.
  test::TempHome home;
  UniqueKey key;
  // Its backslashes split the name into several nested keys. The first, directly below Drives,
  // holds a line break, which is why the error names Drives as the parent.
  const std::u16string volume = u"Card]\n[HKEY_CLASSES_ROOT\\CLSID\\{x}\\InProcServer32]\n@=\"/tmp/evil.so\"";
  ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"Drives\\" + volume, key.Put()), ERROR_SUCCESS);
  // A marker text: a failed export must leave the caller's string as it was.
  std::string text = "untouched";
  std::string error;
  EXPECT_EQ(ExportRegText(&text, {}, &error), ERROR_INVALID_DATA);
  EXPECT_EQ(text, "untouched");
  EXPECT_NE(error.find("of key HKEY_CURRENT_USER\\Drives: .reg text cannot hold a line break"), std::string::npos)
      << error;
  // The message shows the line break as a backslash and an n, so the name cannot break the message
  // into lines either.
  EXPECT_NE(error.find("Card]\\n[HKEY_CLASSES_ROOT"), std::string::npos) << error;
}

}  // namespace
}  // namespace dab::reg
