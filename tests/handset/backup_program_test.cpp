/*
 * Drives the handset's backup program directly, with encoded requests going in and raw reply bytes
 * coming out, no link or socket between. Each test lays out a handset folder on disk, opens it and
 * has the reply decoded by the test helpers, so status, lengths and payload are checked as they
 * stand on the wire. The fault plan is shared by pointer and sets how single replies are spoiled.
 */
#include "handset/backup_program.h"

#include <gtest/gtest.h>

#include "handset_builder.h"
#include "protocol_reader.h"

namespace dab::handset {
namespace {

class Program : public ::testing::Test {
 protected:
  void SetUp() override {
    builder_.File("C/Documents/a.txt", std::string(5000, 'a'));
    builder_.Folder("D/Empty");
  }
  // Fills folder_ before the program is built, because the program keeps a pointer to it. The
  // members below are declared in the order of that dependence, so the program is destroyed first
  // and the folder and faults outlive it.
  BackupProgram& Open(CompressionMode mode = CompressionMode::kAuto) {
    std::string error;
    auto folder = HandsetFolder::Open(builder_.root(), &error);
    EXPECT_TRUE(folder) << error;
    folder_ = std::move(*folder);
    program_.emplace(&*folder_, &faults_, mode);
    return *program_;
  }
  static Bytes List(std::u16string root) { return EncodeListDriveRequest({std::move(root)}); }

  test::HandsetBuilder builder_;
  FaultPlan faults_;
  std::optional<HandsetFolder> folder_;
  std::optional<BackupProgram> program_;
};

TEST_F(Program, SessionRequestsAnswerAnEmptySuccess) {
  BackupProgram& program = Open();
  const Bytes empty(8, 0);
  EXPECT_EQ(program.Handle(EncodeBeginSession()), empty);
  EXPECT_EQ(program.Handle(EncodeEndSession()), empty);
}

TEST_F(Program, BadRequestsGetAnErrorReply) {
  BackupProgram& program = Open();
  // The second request announces two paths (0x02, 0x00) but carries just one, of length 1, so
  // reading the second would run past the end.
  struct Case {
    const char* what;
    Bytes request;
    std::int32_t status;
  } cases[] = {
      {"unknown command byte", {0x09, 1, 2, 3}, kErrNotSupported},
      {"count that runs past the request", {0x06, 0x02, 0x00, 0x01, 0x00, 'C', 0}, kErrArgument},
      {"listing of a drive the handset lacks", List(u"Q:\\"), kErrNotReady},
      {"listing of a folder rather than a root", List(u"C:\\Documents"), kErrNotSupported},
      {"listing with a path that climbs out", List(u"C:\\..\\"), kErrBadName},
      {"listing with a root longer than 259 units", List(u"C:\\" + std::u16string(300, u'\\')), kErrBadName},
      {"listing without a drive", List(u"\\"), kErrBadName},
  };
  for (const Case& c : cases) {
    const Bytes reply = program.Handle(c.request);
    ASSERT_EQ(reply.size(), kReplyHeaderSize) << c.what;
    auto decoded = test::DecodeReply(reply);
    EXPECT_EQ(decoded->status, c.status) << c.what;
    EXPECT_EQ(decoded->uncompressedLength, 0u) << c.what;
  }
}

TEST_F(Program, DriveListingIsCompressedWhenThatPays) {
  BackupProgram& program = Open();
  // Written after Open, yet listed: the listing reads the folder when the request arrives. With
  // a.txt from SetUp the 50 notes make 51 children.
  for (int i = 0; i < 50; ++i) builder_.File("C/Documents/note" + std::to_string(i) + ".txt", "x");
  auto reply = test::DecodeReply(program.Handle(List(u"c:\\")));
  ASSERT_TRUE(reply);
  EXPECT_TRUE(reply->compressed);
  EXPECT_LT(reply->wireLength, reply->uncompressedLength);
  auto listing = test::ParseListing(reply->payload);
  ASSERT_TRUE(listing);
  EXPECT_EQ(listing->root, u"C:\\");
  EXPECT_EQ(listing->entries.at(0).children.size(), 51u);

  program.SetCompression(CompressionMode::kOff);
  reply = test::DecodeReply(program.Handle(List(u"C:\\")));
  EXPECT_FALSE(reply->compressed);
  auto empty = test::ParseListing(test::DecodeReply(program.Handle(List(u"D:\\")))->payload);
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->entries.at(0).name, u"Empty");
}

TEST_F(Program, FaultPlanRefusesListingsAndDamagesReplies) {
  faults_.refusedListings.push_back({u'D', -18});
  faults_.truncateAt = 20;
  faults_.truncateRequest = 2;
  faults_.corruptCompressed = true;
  faults_.corruptRequest = 3;
  BackupProgram& program = Open();
  // Faults are keyed to the request number, counted from 1 for each Handle call, so the order of
  // these calls matters.
  EXPECT_EQ(test::DecodeReply(program.Handle(List(u"D:\\")))->status, -18);       // request 1
  const Bytes cut = program.Handle(List(u"C:\\"));                                // request 2
  ASSERT_EQ(cut.size(), 20u);
  // Behind the 8 header bytes 12 remain: the root's length 3, its three units in 6 bytes, and 4
  // bytes of what follows.
  EXPECT_EQ(Bytes(cut.begin() + 8, cut.end()), (Bytes{0x03, 0x00, 'C', 0, ':', 0, '\\', 0, 0x10, 0, 0, 0}));  // plain
  const Bytes damaged = program.Handle(EncodeFetchFilesRequest({u"C:\\Documents\\a.txt"}));  // request 3
  EXPECT_LT(damaged.size(), 5000u);  // compressed, so it can be damaged
  EXPECT_FALSE(test::DecodeReply(damaged));
  auto fine = test::DecodeReply(program.Handle(EncodeFetchFilesRequest({u"C:\\Documents\\a.txt"})));
  ASSERT_TRUE(fine);
  // The 5000 bytes of a.txt follow 5 bytes of framing.
  EXPECT_EQ(fine->payload.size(), 5005u);
  EXPECT_EQ(program.Requests(), 4u);
}

}  // namespace
}  // namespace dab::handset
