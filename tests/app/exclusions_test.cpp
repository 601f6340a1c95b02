// Exclusions of a person's own, as a whole process: --exclude and --exclude-file on scan and
// backup, the handset's own list in the home folder (dabackup exclusions), the program's list in the
// share/dabackup folder of an installed tree, wildcard lines, and lines that can match nothing
// reported with their file and line.

#include <cstdlib>
#include <fstream>

#include "app/app_fixture.h"

namespace dab::test {
namespace {

using Args = std::vector<std::string>;

// Runs the program as a process against a copied sample handset and judges it by two views: the
// copy list in scan's JSON, and the files found below the data folder's backup after a backup run.
// Patterns come from the command line, a named file, the handset's own list or the program's list.
// The handset is registered before each test, and a failed registration ends the test before its
// body runs.
class ExclusionsTest : public AppTest {
 protected:
  void SetUp() override {
    CopySample();
    SetDataPath(data_.string());
    ASSERT_EQ(Run({"register"}).exitCode, 0);
  }
  // Puts the handset straight after the command and the further options last: With({"scan"},
  // {"--exclude", "x"}) runs scan --handset DIR --exclude x.
  Args With(Args command, Args more) {
    command.insert(command.end(), {"--handset", handset_.string()});
    command.insert(command.end(), more.begin(), more.end());
    return command;
  }
  // The handset paths a scan would copy.
  std::set<std::string> ToCopy(const nlohmann::json& scan) {
    // A set, so that the order of the list plays no part when two scans are compared. The JSON
    // must hold lists.copy, since a const lookup does not add a missing key.
    std::set<std::string> paths;
    for (const auto& entry : scan["lists"]["copy"]) paths.insert(entry["path"].get<std::string>());
    return paths;
  }
  // Takes the path as the backup spells it, with Internal for C: and MemoryCard for D:. It is true
  // for a folder as well as a file.
  bool Copied(const std::string& below) const { return fs::exists(data_ / "backup" / below); }
  void WriteFile(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
  }
};

TEST_F(ExclusionsTest, CommandLinePatternsLeaveFilesOutOfScanAndBackup) {
  // The scan without patterns is the baseline. The playlist must be in it, or its absence later
  // would prove nothing.
  const nlohmann::json all = Json(With({"scan"}, {}));
  ASSERT_TRUE(ToCopy(all).contains("D:\\Music\\Playlist.m3u")) << all.dump();
  // The patterns differ on purpose from the handset's spelling: *.M3U has to match Playlist.m3u,
  // and C:/Documents/Letters/ with forward slashes has to cover the folder and the 2005 folder
  // below it.
  const Args patterns = {"--exclude", "*.M3U", "--exclude", "C:/Documents/Letters/", "--exclude",
                         "C:\\Documents\\*.doc", "--exclude", "C:\\Documents\\Reports\\*.doc"};
  const nlohmann::json scan = Json(With({"scan"}, patterns));
  // Starts from the baseline and takes out the four files that should go. erase returns 1 only for
  // a path that was there, so a misspelt name fails here.
  std::set<std::string> expected = ToCopy(all);
  for (const char* gone : {"D:\\Music\\Playlist.m3u", "C:\\Documents\\Letters\\To the bank.txt",
                           "C:\\Documents\\Letters\\2005\\Holiday plan.txt", "C:\\Documents\\Reports\\Quarterly report.doc"})
    EXPECT_EQ(expected.erase(gone), 1u) << gone;
  // Equality catches a pattern that takes too much as well as one that takes too little.
  EXPECT_EQ(ToCopy(scan), expected);

  const ProcessResult backup = Run(With({"backup"}, patterns));
  ASSERT_EQ(backup.exitCode, 0) << backup.err;
  // A file no pattern names shows that the backup did copy, so the absences below mean something.
  EXPECT_TRUE(Copied("Internal/Documents/Contract.txt"));
  EXPECT_FALSE(Copied("MemoryCard/Music/Playlist.m3u"));
  EXPECT_FALSE(Copied("Internal/Documents/Letters"));
  EXPECT_FALSE(Copied("Internal/Documents/Reports/Quarterly report.doc"));
}

TEST_F(ExclusionsTest, AnExcludeThatCanMatchNothingIsACommandLineError) {
  // A folder without a drive, a drive without the backslash after it, and a bare drive. On the
  // command line each stops the run with status 2, while such a line in a list file only gives a
  // warning.
  for (const char* pattern : {"Music\\", "C:Music", "D:"}) {
    const ProcessResult result = Run(With({"backup"}, {"--exclude", pattern}));
    EXPECT_EQ(result.exitCode, 2) << pattern;
    EXPECT_NE(result.err.find(std::string("--exclude '") + pattern + "' can match nothing: "), std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("dabackup backup --help"), std::string::npos) << result.err;
  }
  EXPECT_FALSE(fs::exists(data_ / "backup")) << "nothing was backed up";
}

TEST_F(ExclusionsTest, TheHandsetsOwnListIsReadByEveryRunAndItsBadLinesAreNamed) {
  ASSERT_EQ(Run({"exclusions", "add", "*.m3u", "C:\\Documents\\Letters\\*\\"}).exitCode, 0);
  const fs::path list = home_ / "exclusions" / "EPOCUser.txt";
  ASSERT_TRUE(fs::exists(list));
  {
    // Appends, so the two lines written by the command stay. The temporary stream is closed at the
    // end of the statement, before the next run reads the file.
    std::ofstream(list, std::ios::app) << "# the pictures stay on the handset\nC:/Pictures/\nPictures\\\n";
  }
  const nlohmann::json shown = Json({"exclusions", "show"});
  // The comment line is left out, but the line that can match nothing is still shown, and each
  // pattern keeps the slashes it was written with.
  EXPECT_EQ(shown["patterns"], (nlohmann::json{"*.m3u", "C:\\Documents\\Letters\\*\\", "C:/Pictures/", "Pictures\\"}));
  EXPECT_EQ(Json({"config", "show"})["exclusionFile"], list.string());

  const ProcessResult backup = Run(With({"backup"}, {}));
  ASSERT_EQ(backup.exitCode, 0) << backup.err;
  EXPECT_NE(backup.err.find("warning: " + list.string() + ":5: 'Pictures\\' can match nothing"), std::string::npos)
      << backup.err;
  EXPECT_FALSE(Copied("MemoryCard/Music/Playlist.m3u"));
  EXPECT_FALSE(Copied("Internal/Pictures"));
  EXPECT_TRUE(Copied("Internal/Documents/Letters/To the bank.txt"));       // directly in Letters
  EXPECT_FALSE(Copied("Internal/Documents/Letters/2005/Holiday plan.txt"));  // below a folder there

  // A pattern that can match nothing is refused by config, and --remove takes one out.
  EXPECT_EQ(Run({"exclusions", "add", "Music\\"}).exitCode, 2);
  ASSERT_EQ(Run({"exclusions", "remove", "*.m3u"}).exitCode, 0);
  // The pattern is already gone, and removing one that is not in the list is an error.
  EXPECT_EQ(Run({"exclusions", "remove", "*.m3u"}).exitCode, 2);
  // Another handset has a list of its own.
  EXPECT_EQ(Json({"--device", "Work", "exclusions", "show"})["patterns"], nlohmann::json::array());
}

TEST_F(ExclusionsTest, ExcludeFileLinesCountWithTheirLineNumbers) {
  const fs::path file = scratch_.Path() / "mine.txt";
  WriteFile(file, "# mine\r\n*.txt\r\n\r\nC:\\Docu ments:\\\r\n");
  const ProcessResult scan = Run(With({"scan", "--json"}, {"--exclude-file", file.string()}));
  ASSERT_EQ(scan.exitCode, 0) << scan.err;
  EXPECT_NE(scan.err.find(file.string() + ":4: 'C:\\Docu ments:\\' can match nothing"), std::string::npos) << scan.err;
  for (const std::string& path : ToCopy(nlohmann::json::parse(scan.out)))
    EXPECT_FALSE(path.ends_with(".txt")) << path;
  // A file that is missing altogether is an error, not a warning.
  const ProcessResult missing = Run(With({"scan"}, {"--exclude-file", (scratch_.Path() / "none").string()}));
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_NE(missing.err.find("no such file"), std::string::npos) << missing.err;
}

// An installed tree (bin/dabackup, lib/dabackup/...) reads the program's list from
// share/dabackup beside bin, never from the program's own folder.
TEST_F(ExclusionsTest, TheProgramsListLiesInTheShareFolderOfAnInstalledTree) {
  const fs::path tree = scratch_.Path() / "usr";
  fs::create_directories(tree / "bin");
  fs::create_directories(tree / "lib");
  // A real copy, so that the program that runs lies in this tree; its libraries are only linked,
  // from the lib folder beside the built program's bin.
  fs::copy_file(DABACKUP_BINARY, tree / "bin" / "dabackup");
  fs::create_directory_symlink(fs::path(DABACKUP_BINARY).parent_path().parent_path() / "lib" / "dabackup",
                               tree / "lib" / "dabackup");
  WriteFile(tree / "share" / "dabackup" / "BackupExclusionList.dat", "c:\\documents\\reports\\\n*.m3u\nnope\\\n");
  // A decoy: if this list were read, it would leave out all of C:\Documents, and Contract.txt,
  // expected below, would be missing.
  WriteFile(tree / "bin" / "BackupExclusionList.dat", "c:\\documents\\\n");
  const fs::path out = scratch_.Path() / "out", err = scratch_.Path() / "err";
  // Goes through the shell to start the copied program instead of the built one, with the
  // fixture's home. Output and errors go to files because std::system returns only a status.
  const std::string command = "DABACKUP_HOME='" + home_.string() + "' '" + (tree / "bin" / "dabackup").string() +
                              "' --json scan --handset '" + handset_.string() + "' >'" + out.string() + "' 2>'" +
                              err.string() + "'";
  ASSERT_EQ(std::system(command.c_str()), 0) << ReadFileBytes(err);
  const std::set<std::string> copies = ToCopy(nlohmann::json::parse(ReadFileBytes(out)));
  EXPECT_FALSE(copies.contains("C:\\Documents\\Reports\\Quarterly report.doc"));
  EXPECT_FALSE(copies.contains("D:\\Music\\Playlist.m3u"));
  EXPECT_TRUE(copies.contains("C:\\Documents\\Contract.txt")) << "the list beside the program is not read";
  EXPECT_NE(ReadFileBytes(err).find((tree / "share" / "dabackup" / "BackupExclusionList.dat").string() +
                                    ":3: 'nope\\' can match nothing"),
            std::string::npos)
      << ReadFileBytes(err);
}

}  // namespace
}  // namespace dab::test
