// PC paths to host paths: the drive map, host paths, UNC shares and case-insensitive names.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "files_fixture.h"
#include "platform/files/name_index.h"

namespace dab::files::test {
namespace {

namespace fs = std::filesystem;

class PathMapping : public FilesTest {};

TEST_F(PathMapping, DrivesSharesAndHostPathsMapToHostFolders) {
  ASSERT_EQ(SetDriveMapping(u'd', Scratch() / "ddrive"), ERROR_SUCCESS);
  ASSERT_EQ(SetShareMapping(u"\\\\Server\\Share", Scratch() / "share"), ERROR_SUCCESS);
  struct Case {
    std::u16string pc;
    fs::path host;
  };
  const Case cases[] = {
      {u"C:\\Data\\a.txt", Home() / "drive_c/Data/a.txt"},  // default C: is drive_c in the home
      {u"c:\\", Home() / "drive_c"},
      {u"Z:\\tmp\\x", "/tmp/x"},                             // default Z: is /
      {u"D:\\x\\y", Scratch() / "ddrive/x/y"},
      {u"D:x", Scratch() / "ddrive/x"},                      // no current folder per drive
      {u"/tmp/x\\y", "/tmp/x/y"},                            // a host path; backslashes separate
      {u"\\tmp\\x", "/tmp/x"},
      {u"D:\\a\\.\\b\\..\\c\\\\d", Scratch() / "ddrive/a/c/d"},
      {u"D:\\..\\..\\etc", Scratch() / "ddrive/etc"},         // never above the drive's root
      {u"\\\\server\\SHARE\\dir\\f", Scratch() / "share/dir/f"},  // share names ignore case
      {u"\\\\server\\share", Scratch() / "share"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(text::ToUtf8Lossy(c.pc));
    fs::path host;
    ASSERT_EQ(MapToHost(c.pc, &host), ERROR_SUCCESS);
    EXPECT_EQ(host.lexically_normal(), c.host.lexically_normal());
  }
  EXPECT_TRUE(fs::is_directory(Home() / "drive_c")) << "the default C: folder is made on first use";
}

TEST_F(PathMapping, PathsThatNameNothingAreRefused) {
  ASSERT_EQ(SetDriveMapping(u'Z', {}), ERROR_SUCCESS);  // unmap the default Z:
  const std::u16string invalidUtf16 = u"C:\\a" + std::u16string(1, char16_t(0xD800)) + u"b";
  const std::u16string embeddedNul = std::u16string(u"C:\\a") + u'\0' + u"b";
  struct Case {
    std::u16string pc;
    DWORD error;
  };
  const Case cases[] = {
      {u"Q:\\x", ERROR_PATH_NOT_FOUND},  // as for a drive Windows does not have
      {u"Z:\\tmp", ERROR_PATH_NOT_FOUND},
      {u"\\\\server\\unmapped\\x", ERROR_BAD_NETPATH},
      {u"\\\\server", ERROR_INVALID_NAME},
      {u"\\\\\\share", ERROR_INVALID_NAME},
      {invalidUtf16, ERROR_INVALID_NAME},
      {embeddedNul, ERROR_INVALID_NAME},
      {u"", ERROR_PATH_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(text::ToUtf8Lossy(c.pc));
    fs::path host;
    EXPECT_EQ(MapToHost(c.pc, &host), c.error);
  }
  EXPECT_EQ(SetDriveMapping(u'1', "/tmp"), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(SetDriveMapping(u'D', "relative/folder"), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(SetShareMapping(u"\\\\server", "/tmp"), ERROR_INVALID_PARAMETER);
}

TEST_F(PathMapping, MappingsAreKeptInTheRegistry) {
  EXPECT_EQ(DriveMapping(u'C'), Home() / "drive_c");
  EXPECT_EQ(DriveMapping(u'z'), fs::path("/"));
  EXPECT_EQ(DriveMapping(u'D'), std::nullopt);
  ASSERT_EQ(SetDriveMapping(u'd', "/srv/data"), ERROR_SUCCESS);
  EXPECT_EQ(DriveMapping(u'D'), fs::path("/srv/data"));
  reg::UniqueKey key;
  ASSERT_EQ(reg::RegOpenKeyEx(reg::HKEY_CURRENT_USER, u"Software\\dabackup\\Drives", key.Put()), ERROR_SUCCESS);
  std::u16string stored;
  ASSERT_EQ(reg::GetStringValue(key.Get(), u"D:", &stored), ERROR_SUCCESS);
  EXPECT_EQ(stored, u"/srv/data");
}

TEST_F(PathMapping, DriveMapWrittenBehindItsBackIsSeen) {
  ASSERT_EQ(SetDriveMapping(u'D', "/first"), ERROR_SUCCESS);
  // Old registry files: the drive map read from them may be kept.
  const struct timespec old[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
  for (const char* suffix : {"", "-wal"})
    utimensat(AT_FDCWD, (reg::RegistryFile().string() + suffix).c_str(), old, 0);
  fs::path host;
  ASSERT_EQ(MapToHost(u"D:\\x", &host), ERROR_SUCCESS);
  EXPECT_EQ(host, "/first/x");
  // Another program changes the value through the registry, not through this layer.
  reg::UniqueKey key;
  ASSERT_EQ(reg::RegCreateKeyEx(reg::HKEY_CURRENT_USER, u"Software\\dabackup\\Drives", key.Put()), ERROR_SUCCESS);
  ASSERT_EQ(reg::SetStringValue(key.Get(), u"d:", u"/second"), ERROR_SUCCESS);
  ASSERT_EQ(MapToHost(u"D:\\x", &host), ERROR_SUCCESS);
  EXPECT_EQ(host, "/second/x");
}

// Just after a run writes its settings the registry files' stamps cannot tell one write from
// the next; a drive map kept then must still give way to another process's change.
TEST_F(PathMapping, DriveMapChangedByAnotherProcessJustAfterAWriteIsSeen) {
  ASSERT_EQ(SetDriveMapping(u'D', "/first"), ERROR_SUCCESS);
  fs::path host;
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(MapToHost(u"D:\\x", &host), ERROR_SUCCESS);
    EXPECT_EQ(host, "/first/x");
  }
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    reg::UniqueKey key;
    const bool ok = reg::RegCreateKeyEx(reg::HKEY_CURRENT_USER, u"Software\\dabackup\\Drives", key.Put()) == ERROR_SUCCESS &&
                    reg::SetStringValue(key.Get(), u"D:", u"/second") == ERROR_SUCCESS;
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // Changes of other processes are seen by the operations that begin a little later.
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  ASSERT_EQ(MapToHost(u"D:\\x", &host), ERROR_SUCCESS);
  EXPECT_EQ(host, "/second/x");
}

TEST_F(PathMapping, HostPathsComeBackInTheirPcForm) {
  ASSERT_EQ(SetDriveMapping(u'D', Scratch() / "ddrive"), ERROR_SUCCESS);
  EXPECT_EQ(HostToPcPath("/home/ann/phone"), u"Z:\\home\\ann\\phone");
  EXPECT_EQ(HostToPcPath("/"), u"Z:\\");
  // The mapping that holds the path deepest down wins over Z:.
  EXPECT_EQ(HostToPcPath(Home() / "drive_c" / "Data" / "x"), u"C:\\Data\\x");
  EXPECT_EQ(HostToPcPath(Scratch() / "ddrive"), u"D:\\");
  EXPECT_EQ(HostToPcPath(Scratch() / "ddrive-not" / "x"), u"Z:" + Pc(Scratch() / "ddrive-not" / "x"));
  EXPECT_TRUE(IsUncPath(u"\\\\server\\share"));
  EXPECT_FALSE(IsUncPath(u"C:\\x"));
}

TEST_F(PathMapping, ModuleFileNameIsThisExecutable) {
  const std::u16string self = ModuleFileName();
  fs::path host;
  ASSERT_EQ(MapToHost(self, &host), ERROR_SUCCESS);
  EXPECT_TRUE(fs::equivalent(host, "/proc/self/exe"));
}

TEST_F(PathMapping, NamesResolveWithoutRegardToCase) {
  fs::create_directories(Scratch() / "Documents" / "Reports");
  WriteHost(Scratch() / "Documents" / "Reports" / "Q1.TXT", "q1");
  WriteHost(Scratch() / "Documents" / "abc", "lower");
  WriteHost(Scratch() / "Documents" / "ABC", "upper");
  WriteHost(Scratch() / "Documents" / u8"Ärger", "umlaut");
  struct Case {
    std::u16string pc;
    fs::path host;
  };
  const Case cases[] = {
      {u"DOCUMENTS\\reports\\q1.txt", "Documents/Reports/Q1.TXT"},
      {u"documents\\Reports", "Documents/Reports"},
      {u"documents\\abc", "Documents/abc"},  // an exact match comes first
      {u"documents\\ABC", "Documents/ABC"},
      {u"documents\\Abc", "Documents/ABC"},  // else the first variant in byte order
      {u"documents\\ärger", u8"Documents/Ärger"},
      {u"documents\\NEW\\Sub\\x.txt", "Documents/NEW/Sub/x.txt"},  // the missing rest as given
      {u"documents\\reports\\..\\REPORTS\\.\\q1.txt", "Documents/Reports/Q1.TXT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(text::ToUtf8Lossy(c.pc));
    fs::path host;
    ASSERT_EQ(MapToHost(InScratch(c.pc), &host), ERROR_SUCCESS);
    EXPECT_EQ(host, Scratch() / c.host);
  }
}

TEST_F(PathMapping, CaseVariantsMadeByOthersAreSeen) {
  fs::create_directories(Scratch() / "box");
  fs::path host;
  ASSERT_EQ(MapToHost(InScratch(u"box\\NOTE.txt"), &host), ERROR_SUCCESS);
  EXPECT_EQ(host.filename(), "NOTE.txt");  // not there yet: as given
  // Another program adds a variant; the folder's times move on, as they do with any later tick.
  WriteHost(Scratch() / "box" / "note.TXT", "x");
  const struct timespec later[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
  ASSERT_EQ(utimensat(AT_FDCWD, (Scratch() / "box").c_str(), later, 0), 0);
  ASSERT_EQ(MapToHost(InScratch(u"box\\NOTE.txt"), &host), ERROR_SUCCESS);
  EXPECT_EQ(host.filename(), "note.TXT");
}

TEST_F(PathMapping, FillingAFolderScansItOnce) {
  ASSERT_EQ(CreateDirectory(InScratch(u"many")), ERROR_SUCCESS);
  const unsigned long long scansBefore = detail::ScanCount();
  for (int i = 0; i < 200; ++i) {
    File file;
    ASSERT_EQ(File::CreateAlways(InScratch(u"many\\file" + text::FormatDecimal(i)), 0, &file), ERROR_SUCCESS);
  }
  EXPECT_LE(detail::ScanCount() - scansBefore, 1u);
  // The index knows the new names: a case variant of one resolves to it without a scan.
  fs::path host;
  ASSERT_EQ(MapToHost(InScratch(u"MANY\\FILE7"), &host), ERROR_SUCCESS);
  EXPECT_EQ(host, Scratch() / "many" / "file7");
  EXPECT_LE(detail::ScanCount() - scansBefore, 2u);  // the scratch folder itself, for "MANY"
}

// The drive map is kept between resolutions while the registry files stay as they were; a process
// that turns to another home (and so another registry file) must see that home's drives at once.
TEST(DriveMapCache, AnotherHomeHasItsOwnDrivesAtOnce) {
  const dab::test::TempDir first("dabackup-home"), second("dabackup-home"), drive("dabackup-drive");
  reg::UseRegistryFile({});  // the registry file follows the home
  SetHomeFolder(first.path());
  ASSERT_EQ(SetDriveMapping(u'd', drive.path()), ERROR_SUCCESS);
  // Written long enough ago that the kept map is trusted.
  const auto past = fs::file_time_type::clock::now() - std::chrono::seconds(10);
  for (const char* name : {"registry.db", "registry.db-wal"}) {
    if (fs::exists(first.path() / name)) fs::last_write_time(first.path() / name, past);
  }
  fs::path host;
  ASSERT_EQ(MapToHost(u"D:\\x", &host), ERROR_SUCCESS);
  ASSERT_EQ(MapToHost(u"D:\\x", &host), ERROR_SUCCESS);

  SetHomeFolder(second.path());
  EXPECT_EQ(MapToHost(u"D:\\x", &host), ERROR_PATH_NOT_FOUND) << host;
  reg::CloseRegistry();
  SetHomeFolder({});
}

}  // namespace
}  // namespace dab::files::test
