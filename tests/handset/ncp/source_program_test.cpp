// The backup program over a handset source answers as the folder handset's own program does:
// over the folder itself (the seam), and over the simulated handset through the NCP client.

#include <gtest/gtest.h>

#include "handset/backup_program.h"
#include "handset/fault_plan.h"
#include "handset/ncp/simulated_handset.h"
#include "handset/reply_frame.h"
#include "handset/request.h"
#include "handset/source_program.h"

namespace dab::handset {
namespace {

// A fixed script of requests goes both to the folder's BackupProgram and to a SourceProgram over
// some HandsetSource. Decode turns each reply into a status and an unpacked payload, so the
// comparison does not depend on whether a side compressed its reply. SimulatedHandset supplies
// both sources from one sample folder. The last test compares nothing: it cuts the link and checks
// when a reply comes back at all.
struct Decoded {
  std::uint32_t status = 0;
  Bytes payload;
};

// A reply shorter than its header fails the expectation and comes back as status 0 with no
// payload, so the loads at offsets 0 and 4 do not read past the end.
Decoded Decode(const Bytes& reply) {
  Decoded decoded;
  EXPECT_GE(reply.size(), kReplyHeaderSize);
  if (reply.size() < kReplyHeaderSize) return decoded;
  decoded.status = ncp::LoadU32(reply, 0);
  const std::uint32_t length = ncp::LoadU32(reply, 4);
  const std::span<const std::uint8_t> payload(reply.begin() + kReplyHeaderSize, reply.end());
  // The length field counts unpacked bytes: a payload of just that size was sent as it is, and one
  // of another size has to be inflated to it.
  if (payload.size() == length) {
    decoded.payload.assign(payload.begin(), payload.end());
  } else {
    auto inflated = Decompress(payload, length);
    EXPECT_TRUE(inflated);
    if (inflated) decoded.payload = std::move(*inflated);
  }
  return decoded;
}

// The sample has no drive E, no none.txt and no C:\Nowhere, so answers about missing things are
// compared as well as good ones. The session's begin and end must stay first and last.
std::vector<Bytes> Requests() {
  ListDriveRequest c;
  c.root = u"C:\\";
  ListDriveRequest d;
  d.root = u"D:\\";
  ListDriveRequest missing;
  missing.root = u"E:\\";
  return {EncodeBeginSession(),
          EncodeListDriveRequest(c),
          EncodeListDriveRequest(d),
          EncodeListDriveRequest(missing),
          EncodeFetchFilesRequest({u"C:\\Documents\\Contract.txt", u"C:\\Documents\\none.txt",
                                   u"C:\\Documents\\Deep\\Inner\\Big.bin", u"C:\\Documents\\Letter"}),
          EncodeFetchFilesRequest({u"C:\\Documents\\Letter"}),
          EncodeFetchFilesRequest({u"D:\\Photos\\p1.jpg", u"C:\\Nowhere\\x"}),
          EncodeEndSession()};
}

void ExpectSameAnswers(HandsetSource& source, test::SimulatedHandset& handset) {
  const FaultPlan faults;
  BackupProgram folder(&handset.handsetFolder(), &faults, CompressionMode::kAuto);
  SourceProgram program(&source);
  int number = 0;
  for (const Bytes& request : Requests()) {
    SCOPED_TRACE(++number);
    const auto viaSource = program.Handle(request);
    // A missing reply has to end the test here, because it is dereferenced below.
    ASSERT_TRUE(viaSource);
    const Decoded expected = Decode(folder.Handle(request));
    const Decoded actual = Decode(*viaSource);
    EXPECT_EQ(actual.status, expected.status);
    EXPECT_EQ(actual.payload, expected.payload);
  }
}

TEST(SourceProgram, OverTheFolderAnswersAsTheFolderProgram) {
  test::SimulatedHandset handset;
  ExpectSameAnswers(handset.folder(), handset);
}

TEST(SourceProgram, OverTheLinkedHandsetAnswersAsTheFolderProgram) {
  test::SimulatedHandset handset;
  ExpectSameAnswers(handset.ncp(), handset);
}

TEST(SourceProgram, ALinkThatDropsMakesNoReply) {
  // Enough requests for the session and the drive list, then the link goes within the listing.
  ncp::SimulatorOptions options;
  options.dropAfter = 4;
  test::SimulatedHandset handset(options);
  SourceProgram program(&handset.ncp());
  ListDriveRequest c;
  c.root = u"C:\\";
  EXPECT_TRUE(program.Handle(EncodeBeginSession()));
  EXPECT_FALSE(program.Handle(EncodeListDriveRequest(c)));
  // The link returns with a small allowance, which runs out within the 70,000 bytes of Big.bin.
  // After the call without a number the same program answers the same request, with no new session
  // begun by the test.
  handset.simulator().RestoreLink(6);
  EXPECT_FALSE(program.Handle(EncodeFetchFilesRequest({u"C:\\Documents\\Deep\\Inner\\Big.bin"})));
  handset.simulator().RestoreLink();
  EXPECT_TRUE(program.Handle(EncodeFetchFilesRequest({u"C:\\Documents\\Deep\\Inner\\Big.bin"})));
}

}  // namespace
}  // namespace dab::handset
