// dabackup as a whole process: its command line, exit codes and the registry commands.

#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <nlohmann/json.hpp>

#include "app/run_dabackup.h"
#include "platform/registry/temp_home.h"

namespace dab::test {
namespace {

namespace fs = std::filesystem;

// Plain text with LF line ends and no byte order mark, holding a hex(1), a dword and a quoted
// value. Each backslash in a path is doubled by the .reg syntax and doubled again by the C++
// literal.
constexpr std::string_view kSettings =
    "Windows Registry Editor Version 5.00\n"
    "\n"
    "[HKEY_CURRENT_USER\\SOFTWARE\\Corvanta\\B417PhoneDock\\EngineSettings\\Backup\\Device]\n"
    "@=hex(1):45,00,50,00,4f,00,43,00,00,00,00,00\n"
    "\"AutoEnable\"=dword:00000001\n"
    "\"DataPath\"=\"Z:\\\\home\\\\ann\\\\phone\"\n"
    "\n";

// What the registry editor writes for `text`: a byte order mark, then UTF-16LE with CR LF lines.
std::string Utf16WithCrLf(std::string_view text) {
  // These two bytes are U+FEFF in little-endian order. With them, "a\n" becomes FF FE 61 00 0D 00
  // 0A 00.
  std::string out = "\xFF\xFE";
  for (char c : text) {
    // The length is given because a literal would otherwise end at its zero byte, and CR would
    // lose its upper half.
    if (c == '\n') out += std::string("\r\0", 2);
    // Adding a zero byte is right only for ASCII. Another byte marks the test as failed, but the
    // conversion goes on.
    if (static_cast<unsigned char>(c) >= 0x80) ADD_FAILURE() << "the sample is ASCII";
    out += c;
    out += '\0';
  }
  return out;
}

// GoogleTest makes a new fixture object for each test, so each one starts with its own home_ and
// no test sees another's registry.
class DabackupTest : public ::testing::Test {
 protected:
  ProcessResult Run(std::vector<std::string> args) { return RunDabackup(home_.Path(), std::move(args)); }
  fs::path Write(const std::string& name, std::string_view text) {
    auto file = home_.Path() / name;
    WriteFileBytes(file, text);
    return file;
  }
  // UTF-8 output can be searched and compared as ordinary text. The check is an EXPECT because an
  // ASSERT cannot be used in a function that returns a value.
  std::string Export() {
    auto result = Run({"registry", "export", "--utf8"});
    EXPECT_EQ(result.exitCode, 0) << result.err;
    return result.out;
  }

  TempHome home_;
};

TEST_F(DabackupTest, HelpAndVersionExitZero) {
  auto help = Run({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.out.find("registry"), std::string::npos);
  EXPECT_NE(help.out.find("Exit status:"), std::string::npos);
  EXPECT_NE(help.out.find("3    the registry database or the home folder could not be used"), std::string::npos);

  auto version = Run({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_TRUE(version.out.starts_with("dabackup ")) << version.out;
}

TEST_F(DabackupTest, BadCommandLineExitsTwoWithAMessageAndTouchesNothing) {
  // In order: no command, an unknown option, an unknown command, a missing subcommand, a missing
  // file name and one argument too many.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--bogus", "registry", "export"},
      {"frobnicate"},
      {"registry"},
      {"registry", "import"},
      {"registry", "export", "a", "b"},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    auto result = Run(args);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_TRUE(result.err.starts_with("dabackup: ")) << result.err;
    EXPECT_NE(result.err.find("--help"), std::string::npos) << result.err;
  }
  // Checked after all the cases, so it holds for each of them: a rejected command line does not
  // even create the registry file.
  EXPECT_FALSE(fs::exists(home_.RegistryFile()));
}

TEST_F(DabackupTest, ExportedTextImportsBackToTheSameRegistry) {
  // The export is compared with later exports, not with this input, since its layout need not
  // match the input's.
  auto settings = Write("settings.reg", kSettings);
  auto imported = Run({"--home", home_.Path().string(), "registry", "import", settings.string()});
  ASSERT_EQ(imported.exitCode, 0) << imported.err;

  const std::string exported = Export();
  // The 12-byte default value stays hex so that its length comes back; the text stays readable.
  EXPECT_NE(exported.find("@=hex(1):45,00,50,00,4f,00,43,00,00,00,00,00\n"), std::string::npos) << exported;
  EXPECT_NE(exported.find("\"DataPath\"=\"Z:\\\\home\\\\ann\\\\phone\"\n"), std::string::npos) << exported;

  // A file (or a pipe) gets the registry editor's form: UTF-16LE after a byte order mark, CR LF.
  auto file = home_.Path() / "export.reg";
  auto toFile = Run({"registry", "export", file.string(), "--json"});
  ASSERT_EQ(toFile.exitCode, 0) << toFile.err;
  EXPECT_EQ(nlohmann::json::parse(toFile.out).at("exported"), file.string());
  EXPECT_EQ(nlohmann::json::parse(toFile.out).at("encoding"), "UTF-16LE");
  const std::string bytes = ReadFileBytes(file);
  // Both forms must carry the same content: the UTF-8 export, converted here, has to equal the
  // file byte for byte.
  EXPECT_EQ(bytes, Utf16WithCrLf(exported));
  EXPECT_EQ(Run({"registry", "export"}).out, bytes) << "standard output that is not a terminal";

  for (const auto& [what, form] : {std::pair{"UTF-16LE", file}, std::pair{"UTF-8", Write("utf8.reg", exported)}}) {
    SCOPED_TRACE(what);
    // A new home for each form, so that the second import cannot pass on values left by the first.
    TempHome other;
    auto again = RunDabackup(other.Path(), {"registry", "import", form.string()});
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(RunDabackup(other.Path(), {"registry", "export", "--utf8"}).out, exported);
  }

  // The key is given in lower case, yet the output must show it as it was stored: the lookup
  // ignores case and the export keeps it.
  auto subtree = Run({"registry", "export", "--utf8", "--key", "HKEY_CURRENT_USER\\software\\corvanta"});
  ASSERT_EQ(subtree.exitCode, 0) << subtree.err;
  EXPECT_NE(subtree.out.find("[HKEY_CURRENT_USER\\SOFTWARE\\Corvanta]\n"), std::string::npos) << subtree.out;
  EXPECT_EQ(subtree.out.find("HKEY_LOCAL_MACHINE"), std::string::npos);
}

// Runs `command` with /bin/sh and gives its standard output (and error); -1 in *status when it
// could not run.
std::string Shell(const std::string& command, int* status) {
  // The redirection merges error output into the pipe, so a failed command's message appears in
  // the test's own failure text.
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  std::string out;
  if (pipe == nullptr) {
    *status = -1;
    return out;
  }
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
  // pclose waits for the shell and comes after the output has been read to its end, so the command
  // is not cut off while writing. It returns a wait status, not an exit code; a command ended by a
  // signal gives -1.
  const int raw = ::pclose(pipe);
  *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return out;
}

// Wine's registry editor reads the export as the Windows one does: a text value written with the
// engine's 520 bytes (its text, a NUL and zero fill) comes back as the whole text.
TEST_F(DabackupTest, WinesRegistryEditorImportsTheExportWithItsTextsWhole) {
  int status = 0;
  Shell("command -v wine", &status);
  if (status != 0) GTEST_SKIP() << "wine is not installed";
  // This name is looked for twice below: as the default value of the Device key and as the key
  // that holds DataPath.
  ASSERT_EQ(Run({"config", "set", "device", "EPOCUser"}).exitCode, 0);
  ASSERT_EQ(Run({"config", "set", "data-path", "C:\\Phone backup"}).exitCode, 0);
  const fs::path file = home_.Path() / "export.reg";
  ASSERT_EQ(Run({"registry", "export", file.string(), "--key", "HKEY_CURRENT_USER\\SOFTWARE\\Corvanta"}).exitCode, 0);
  // The file is UTF-16LE, so the six characters of hex(1) take 12 bytes. An octal escape ends
  // after three digits, so \0001 is a zero byte followed by the character 1.
  ASSERT_TRUE(ReadFileBytes(file).find(std::string("h\0e\0x\0(\0001\0)\0", 12)) != std::string::npos)
      << "the 520-byte value is written as hex(1)";

  // The prefix inside the test's home keeps the user's own Wine registry out of it. Debug output
  // is switched off because Shell would mix it into the text, and the two overrides disable the
  // .NET and HTML components, which could otherwise prompt for an installation.
  const std::string wine = "WINEPREFIX='" + (home_.Path() / "wine").string() +
                           "' WINEDEBUG=-all WINEDLLOVERRIDES='mscoree,mshtml=' wine ";
  // /S imports without asking for confirmation, which nobody could give here.
  Shell(wine + "regedit /S '" + file.string() + "'", &status);
  ASSERT_EQ(status, 0);
  // /ve asks for the key's default value, the one written as @ in a .reg file.
  const std::string device =
      Shell(wine + "reg query 'HKCU\\Software\\Corvanta\\B417PhoneDock\\EngineSettings\\Backup\\Device' /ve", &status);
  EXPECT_EQ(status, 0) << device;
  EXPECT_NE(device.find("REG_SZ    EPOCUser"), std::string::npos) << device;
  const std::string dataPath =
      Shell(wine + "reg query 'HKCU\\Software\\Corvanta\\B417PhoneDock\\EPOCDevices\\EPOCUser' /v DataPath", &status);
  EXPECT_NE(dataPath.find("REG_SZ    C:\\Phone backup"), std::string::npos) << dataPath;
}

TEST_F(DabackupTest, ImportOfABadFileNamesTheLineAndChangesNothing) {
  ASSERT_EQ(Run({"registry", "import", Write("settings.reg", kSettings).string()}).exitCode, 0);
  const std::string before = Export();

  auto bad = Write("bad.reg",
                   "Windows Registry Editor Version 5.00\n"
                   "[HKEY_CURRENT_USER\\SOFTWARE\\Corvanta]\n"
                   "\"NumArchiveLevels\"=\"5\"\n"
                   "\"Broken\"=dword:zz\n");
  auto result = Run({"registry", "import", bad.string()});
  EXPECT_EQ(result.exitCode, 1);
  EXPECT_NE(result.err.find(bad.string() + ": line 4: "), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("nothing was imported"), std::string::npos) << result.err;
  EXPECT_EQ(Export(), before);

  // A file that cannot be read gives the same exit code as one with bad content; 3 is kept for the
  // registry database and the home folder.
  auto missing = Run({"registry", "import", (home_.Path() / "absent.reg").string()});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("cannot read"), std::string::npos) << missing.err;
}

TEST_F(DabackupTest, DamagedRegistryIsReportedWithItsPathAndLeftAlone) {
  const std::string garbage = "this is not a registry database\n";
  // Written before the first command runs, so the program meets this file instead of creating its
  // own.
  WriteFileBytes(home_.RegistryFile(), garbage);
  // One command reads the registry and one writes to it. The import file is valid, so the failure
  // can come only from the database.
  const std::vector<std::vector<std::string>> cases = {
      {"registry", "export"},
      {"registry", "import", Write("settings.reg", kSettings).string()},
  };
  for (const auto& args : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    auto result = Run(args);
    EXPECT_EQ(result.exitCode, 3);
    EXPECT_EQ(result.err, "dabackup: cannot open registry database " + home_.RegistryFile().string() +
                              ": file is not a database. Move it aside or restore it from a backup.\n");
    // Checked after each command, since the first must leave the file untouched for the second.
    EXPECT_EQ(ReadFileBytes(home_.RegistryFile()), garbage);
  }
}

}  // namespace
}  // namespace dab::test
