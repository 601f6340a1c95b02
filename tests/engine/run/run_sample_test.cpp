// The sample handset of examples/ backed up whole: every file the scan takes arrives
// byte-identical with its time and read-only bit, and is recorded with its checksum.

#include "engine/fixtures/run_fixture.h"

namespace dab::engine::testing {
namespace {

// The sample handset's host files by their handset paths.
std::map<std::u16string, fs::path> HandsetFiles(const fs::path& root) {
  std::map<std::u16string, fs::path> files;
  for (const auto& drive : fs::directory_iterator(root)) {
    if (!drive.is_directory()) continue;
    for (const auto& item : fs::recursive_directory_iterator(drive.path())) {
      if (!item.is_regular_file()) continue;
      std::string relative = fs::relative(item.path(), drive.path()).string();
      std::replace(relative.begin(), relative.end(), '/', '\\');
      files[text::FromUtf8(drive.path().filename().string() + ":\\" + relative)] = item.path();
    }
  }
  return files;
}

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class RunSampleTest : public RunFixture {};

TEST_F(RunSampleTest, SampleHandsetIsBackedUpByteForByte) {
  fs::remove_all(handset_.root());
  fs::copy(fs::path(DABACKUP_EXAMPLES) / "handset", handset_.root(), fs::copy_options::recursive);
  const auto handsetFiles = HandsetFiles(handset_.root());

  Connect();
  ASSERT_EQ(Scan(u"CD"), 0);
  ASSERT_GT(state_->CopyList.size(), 8u);
  ASSERT_EQ(Run(), 0);

  std::map<std::string, Record> records;
  for (const Record& r : Records()) records[r.key] = r;
  std::set<std::string> fetched;
  for (const FileEntry& entry : state_->CopyList) {
    SCOPED_TRACE(text::ToUtf8Lossy(entry.path));
    auto host = handsetFiles.find(entry.path);
    ASSERT_NE(host, handsetFiles.end());
    const std::string content = Read(host->second);
    const std::string drive = entry.path[0] == u'C' ? "Internal" : "MemoryCard";
    std::string rest = text::ToUtf8Lossy(entry.path.substr(3));
    std::replace(rest.begin(), rest.end(), '\t', ' ');  // the PC name of a TAB
    const std::string pcRelative = "Backup\\" + drive + "\\" + rest;
    EXPECT_TRUE(PcFile(pcRelative) == content);

    files::FindData info;
    ASSERT_EQ(files::GetFileInfo(u"D:\\Data\\" + text::FromUtf8(pcRelative), &info), 0u);
    EXPECT_EQ(info.lastWriteTime, entry.modified);
    EXPECT_EQ(info.attributes & files::FILE_ATTRIBUTE_READONLY, entry.attributes & files::FILE_ATTRIBUTE_READONLY);

    const std::string key = "0:" + drive + "\\" + rest;
    fetched.insert(key);
    ASSERT_TRUE(records.contains(key));
    EXPECT_EQ(records[key].checksum, static_cast<LONG>(Sum(content)));
    EXPECT_EQ(records[key].size, static_cast<LONG>(content.size()));
    EXPECT_EQ(records[key].type, text::ToUtf8Lossy(entry.fileType));
  }
  EXPECT_TRUE(fetched.contains("0:Internal\\Pictures\\Album.dat"));
  EXPECT_FALSE(fetched.contains("0:Internal\\System\\Data\\smssegst.dat"));
  EXPECT_TRUE(records.contains("0:Internal\\Documents\\Empty"));
  EXPECT_TRUE(fetched.contains("0:Internal\\Documents\\Notes draft.txt"));
  EXPECT_EQ(PcCopies(false).size(), fetched.size());
  for (const std::string& copy : PcCopies(false)) EXPECT_TRUE(fetched.contains(copy)) << copy << " is not a fetched file";
  ExpectCatalogueMatchesDisk();

  // A second run finds nothing to do.
  engine_->ClearSession();
  ASSERT_EQ(Scan(u"CD"), 0);
  EXPECT_TRUE(state_->CopyList.empty()) << "fetched again";
  EXPECT_TRUE(state_->ArchiveList.empty());
  EXPECT_EQ(Run(), 0);
  ExpectCatalogueMatchesDisk();
}

// The request for a file carries the handset's own name (with its TAB); the PC copy has a space.
TEST_F(RunSampleTest, TabNamedFileIsFetched) {
  HandsetFile("C/Notes\tdraft.txt", "draft", At(1));
  ASSERT_EQ(Backup(), 0);
  EXPECT_EQ(PcFile("Backup/Internal/Notes draft.txt"), "draft");
  ExpectCatalogueMatchesDisk();
}

}  // namespace
}  // namespace dab::engine::testing
