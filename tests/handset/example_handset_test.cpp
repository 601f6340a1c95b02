// The sample handset in examples/handset holds what the demo and the end-to-end tests rely on.

#include <gtest/gtest.h>

#include "handset/backup_program.h"
#include "protocol_reader.h"

namespace dab::handset {
namespace {

// DABACKUP_EXAMPLES is set by the build, so the tests find the sample whatever folder they run in.
const std::filesystem::path kSample = std::filesystem::path(DABACKUP_EXAMPLES) / "handset";

// Opens the real sample for every test, not a copy, so tests must only read from it. The program
// points into folder_ and faults_, which are declared before it and therefore outlive it.
class SampleHandset : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    auto folder = HandsetFolder::Open(kSample, &error);
    ASSERT_TRUE(folder) << error;
    folder_ = std::move(*folder);
    // Uses the compression the sample's own manifest asks for, so replies are formed as they would
    // be in the demo.
    program_.emplace(&*folder_, &faults_, folder_->manifest().compression);
  }
  // Sends a listing request through the program and parses the reply. The expectations record a
  // failure without ending the test; a listing that does not parse comes back empty, and Find then
  // has nothing to return.
  test::ParsedListing List(std::u16string root) {
    auto reply = test::DecodeReply(program_->Handle(EncodeListDriveRequest({std::move(root)})));
    EXPECT_TRUE(reply && reply->status == 0);
    auto listing = test::ParseListing(reply->payload);
    EXPECT_TRUE(listing);
    return listing ? *listing : test::ParsedListing{};
  }

  FaultPlan faults_;
  std::optional<HandsetFolder> folder_;
  std::optional<BackupProgram> program_;
};

TEST_F(SampleHandset, HasTheDrivesAndVolumes) {
  EXPECT_EQ(folder_->Drives(), (std::vector<char16_t>{u'C', u'D', u'Z'}));
  EXPECT_EQ(folder_->VolumeName(u'D'), u"MemoryCard");
  EXPECT_EQ(folder_->manifest().baudRate, 115200u);
}

TEST_F(SampleHandset, DriveCShowsEveryCaseTheEngineHandles) {
  const test::ParsedListing c = List(u"C:\\");
  ASSERT_NE(c.Find(u"Documents\\Empty"), nullptr);
  EXPECT_TRUE(c.Find(u"Documents\\Empty")->IsFolder());
  EXPECT_TRUE(c.Find(u"Documents\\Empty")->children.empty());
  EXPECT_EQ(c.Find(u"Documents\\Contract.txt")->attributes & 0x01, 0x01u);
  EXPECT_EQ(c.Find(u"Documents\\Reports\\Quarterly report.doc")->attributes & 0x20, 0x20u);
  // The name contains a tab character, which must come through the listing unchanged.
  EXPECT_NE(c.Find(u"Documents\\Notes\tdraft.txt"), nullptr);
  EXPECT_EQ(c.Find(u"Documents\\Zero.txt")->size, 0u);
  EXPECT_NE(c.Find(u"Documents\\Letters\\2005\\Holiday plan.txt"), nullptr);
  EXPECT_NE(c.Find(u"System\\Data\\smssegst.dat"), nullptr);
  EXPECT_NE(c.Find(u"System\\Data\\clpboard.cbd"), nullptr);
  EXPECT_NE(c.Find(u"System\\exclusion_lang.01"), nullptr);
  EXPECT_NE(c.Find(u"System\\exclusion_system.dat"), nullptr);
  const auto* album = c.Find(u"Pictures\\Album.dat");
  ASSERT_NE(album, nullptr);
  // More than three full payloads, so the file cannot arrive in fewer than four replies and the
  // fetch has to put pieces together.
  EXPECT_GT(album->size, 3 * kMaxFetchPayload);
  // Fetches the big file and the empty one in a single run, giving the sizes from the listing. The
  // empty file must still appear in the result, with no content.
  const auto outcome = test::RunEngineFetch(*program_, {{u"C:\\Pictures\\Album.dat", album->size},
                                                        {u"C:\\Documents\\Zero.txt", 0}});
  ASSERT_EQ(outcome.error, "");
  EXPECT_EQ(outcome.files.at(u"C:\\Pictures\\Album.dat").size(), album->size);
  EXPECT_GE(outcome.payloadSizes.size(), 8u);
  EXPECT_EQ(outcome.files.at(u"C:\\Documents\\Zero.txt"), "");
}

TEST_F(SampleHandset, ZCarriesTheVersionFile) {
  auto reply = test::DecodeReply(program_->Handle(EncodeFetchFilesRequest({u"z:\\system\\data\\version.txt"})));
  ASSERT_TRUE(reply);
  // Skips the 5 bytes of framing that stand before the file's content in the payload.
  const std::string content(reply->payload.begin() + 5, reply->payload.end());
  // The first line ends at the carriage return, so the sample file must keep its CR LF line ends.
  EXPECT_EQ(content.substr(0, content.find('\r')), "V 6.02 (folder handset sample)");
}

TEST_F(SampleHandset, StaysSmall) {
  std::uintmax_t total = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(kSample)) {
    // Folders are passed over, as file_size applies to files.
    if (entry.is_regular_file()) total += entry.file_size();
  }
  EXPECT_LT(total, 1'000'000u);
}

}  // namespace
}  // namespace dab::handset
