// The database file: where it lives, its permissions, and a damaged file reported and left alone.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "platform/registry/home.h"
#include "platform/registry/registry.h"
#include "platform/registry/temp_home.h"

namespace dab::reg {
namespace {

namespace fs = std::filesystem;

// Returns just the permission bits; the mask 0777 drops the file type. If stat fails, the
// expectation records it and the zeroed info makes the result 0.
mode_t Mode(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  return info.st_mode & 0777;
}

// Sets environment variables for one test and restores them afterwards.
class ScopedEnvironment {
 public:
  // Each call saves the value the variable had just before it, so one variable may be set several
  // times in a test. A null value unsets the variable.
  void Set(const char* name, const char* value) {
    // The old text is copied into saved_ before the change, because setenv and unsetenv may
    // invalidate the pointer getenv returned.
    const char* old = std::getenv(name);
    saved_.push_back({name, old != nullptr, old != nullptr ? old : ""});
    if (value != nullptr) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnvironment() {
    // Undone newest first. When DABACKUP_HOME is set and then unset, saved_ holds its original
    // state and then "/srv/dab"; going forwards would leave "/srv/dab" behind.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->present) {
        ::setenv(it->name.c_str(), it->value.c_str(), 1);
      } else {
        ::unsetenv(it->name.c_str());
      }
    }
  }

 private:
  struct Saved {
    std::string name;
    // Tells a variable that was unset from one set to an empty text, which getenv reports
    // differently.
    bool present;
    std::string value;
  };
  std::vector<Saved> saved_;
};

TEST(RegistryHomeTest, HomeFolderFollowsTheEnvironment) {
  ScopedEnvironment env;
  // Clears a folder chosen earlier in this process, since a chosen folder wins over the
  // environment.
  SetHomeFolder({});
  env.Set("HOME", "/home/ann");
  env.Set("DABACKUP_HOME", "/srv/dab");
  env.Set("XDG_CONFIG_HOME", "/home/ann/.cfg");
  EXPECT_EQ(HomeFolder(), fs::path("/srv/dab"));
  env.Set("DABACKUP_HOME", nullptr);
  EXPECT_EQ(HomeFolder(), fs::path("/home/ann/.cfg/dabackup"));
  // A relative XDG_CONFIG_HOME is passed over, so the result falls back to .config below HOME.
  env.Set("XDG_CONFIG_HOME", "relative/ignored");
  EXPECT_EQ(HomeFolder(), fs::path("/home/ann/.config/dabackup"));
  SetHomeFolder("/chosen");
  EXPECT_EQ(HomeFolder(), fs::path("/chosen"));
  SetHomeFolder({});
}

TEST(RegistryHomeTest, HomeAndDatabaseArePrivate) {
  test::TempHome temp;
  // Two missing levels, so that the modes of both created folders can be checked.
  const fs::path home = temp.Path() / "new" / "dabackup";
  SetHomeFolder(home);
  ASSERT_EQ(SetStringValue(HKEY_CURRENT_USER, u"v", u"x"), ERROR_SUCCESS) << LastRegistryError();
  EXPECT_EQ(RegistryFile(), home / "registry.db");
  EXPECT_EQ(Mode(home), 0700u);
  EXPECT_EQ(Mode(temp.Path() / "new"), 0700u);
  EXPECT_EQ(Mode(home / "registry.db"), 0600u);
  // The write-ahead log need not exist at this moment, so its mode is checked just when it is
  // there.
  if (fs::exists(home / "registry.db-wal")) {
    EXPECT_EQ(Mode(home / "registry.db-wal"), 0600u);
  }
}

TEST(RegistryHomeTest, ValuesSurviveReopeningAndSwitchingFiles) {
  test::TempHome temp;
  ASSERT_EQ(SetStringValue(HKEY_CURRENT_USER, u"v", u"first"), ERROR_SUCCESS);
  UseRegistryFile(temp.Path() / "other.db");
  std::u16string text;
  EXPECT_EQ(GetStringValue(HKEY_CURRENT_USER, u"v", &text), ERROR_FILE_NOT_FOUND);
  UseRegistryFile({});
  // Closing makes the next read open the file again, so the value must come from disk.
  CloseRegistry();
  ASSERT_EQ(GetStringValue(HKEY_CURRENT_USER, u"v", &text), ERROR_SUCCESS);
  EXPECT_EQ(text, u"first");
}

// A valid registry whose pages after the first are overwritten: the schema reads, the keys do not.
std::string DamagedRegistry(const fs::path& file) {
  UseRegistryFile(file);
  UniqueKey key;
  EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"Software\\Corvanta", key.Put()), ERROR_SUCCESS);
  for (int i = 0; i < 50; ++i) SetStringValue(key.Get(), std::u16string(1, static_cast<char16_t>(u'A' + i)), u"x");
  // The key handle is given up before the registry below it is closed, and the bytes are read
  // after that, when the file is complete.
  key = UniqueKey();
  CloseRegistry();
  UseRegistryFile({});
  std::string bytes = test::ReadFileBytes(file);
  // With no more than 4096 bytes the loop below would damage nothing and the case would prove
  // nothing.
  EXPECT_GT(bytes.size(), 4096u);
  for (std::size_t i = 4096; i < bytes.size(); ++i) bytes[i] = '\xFF';
  return bytes;
}

std::string OtherSqliteDatabase(const fs::path& file) {
  // Needs the sqlite3 command-line tool; without it the exit status is not 0 and the expectation
  // fails.
  std::string command = "sqlite3 '" + file.string() + "' 'CREATE TABLE t(x); INSERT INTO t VALUES(1);'";
  EXPECT_EQ(std::system(command.c_str()), 0);
  return test::ReadFileBytes(file);
}

TEST(RegistryCorruptTest, DamagedFileIsReportedWithItsPathAndLeftAsItIs) {
  struct Case {
    const char* what;
    std::string (*make)(const fs::path&);
  };
  const Case cases[] = {
      {"not a database", [](const fs::path&) { return std::string("this is not a registry\n"); }},
      {"damaged pages", DamagedRegistry},
      {"another program's database", OtherSqliteDatabase},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempHome temp;
    const fs::path file = temp.RegistryFile();
    // Made under another name and then copied as plain bytes, so the registry first meets the file
    // already damaged.
    std::string bytes = c.make(temp.Path() / "made.db");
    fs::remove(temp.Path() / "made.db");
    test::WriteFileBytes(file, bytes);

    UniqueKey key;
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, u"Software\\Corvanta", key.Put()), ERROR_REGISTRY_CORRUPT);
    EXPECT_NE(LastRegistryError().find(file.string()), std::string::npos) << LastRegistryError();
    EXPECT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, u"Software\\New", key.Put()), ERROR_REGISTRY_CORRUPT);
    EXPECT_EQ(SetStringValue(HKEY_CURRENT_USER, u"v", u"x"), ERROR_REGISTRY_CORRUPT);
    std::string error;
    EXPECT_EQ(ImportRegText("Windows Registry Editor Version 5.00\n[HKEY_CURRENT_USER\\x]\n", &error),
              ERROR_REGISTRY_CORRUPT);
    EXPECT_NE(error.find(file.string()), std::string::npos) << error;
    EXPECT_TRUE(IsRegistryFailure(ERROR_REGISTRY_CORRUPT));
    CloseRegistry();
    // Compared inside EXPECT_TRUE so that a failure does not print the binary contents.
    EXPECT_TRUE(test::ReadFileBytes(file) == bytes) << "the damaged file was changed";
  }
}

}  // namespace
}  // namespace dab::reg
