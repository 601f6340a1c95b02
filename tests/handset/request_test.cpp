/*
 * Pins the byte layout of the requests and the status given to malformed ones. Hand-written bytes
 * are parsed, the fields compared, and the same fields encoded again, so parser and encoder cannot
 * drift together unnoticed. The last test feeds damaged requests to the parser alone.
 */
#include "handset/request.h"

#include <gtest/gtest.h>

namespace dab::handset {
namespace {

// The second byte belongs to the command: 0x00 with 0x02 behind it is refused in the table below.
TEST(Request, SessionRequestsAreTheirTwoBytes) {
  Request request;
  EXPECT_EQ(EncodeBeginSession(), (Bytes{0x00, 0x01}));
  EXPECT_EQ(EncodeEndSession(), (Bytes{0x02, 0x00}));
  ASSERT_EQ(ParseRequest(Bytes{0x00, 0x01}, &request), kErrNone);
  EXPECT_EQ(request.kind, RequestKind::kBeginSession);
  ASSERT_EQ(ParseRequest(Bytes{0x02, 0x00}, &request), kErrNone);
  EXPECT_EQ(request.kind, RequestKind::kEndSession);
}

TEST(Request, ListDriveRequestGoldenBytes) {
  const Bytes golden = {0x05,                                      // command
                        0x03, 0x00, 'c', 0, ':', 0, '\\', 0,       // root
                        0xB4, 0x00,                                // path room 180
                        0, 0, 0, 0, 0, 0, 0, 0,                    // reserved
                        0x01, 0x00, 0x00, 0x00};                   // flags
  Request request;
  ASSERT_EQ(ParseRequest(golden, &request), kErrNone);
  EXPECT_EQ(request.kind, RequestKind::kListDrive);
  // The root keeps the case it was sent in.
  EXPECT_EQ(request.list.root, u"c:\\");
  EXPECT_EQ(request.list.pathRoom, 180);
  EXPECT_EQ(request.list.flags, 1u);
  EXPECT_EQ(EncodeListDriveRequest(request.list), golden);
}

TEST(Request, FetchFilesRequestGoldenBytes) {
  // The second path counts 5 units, which take 10 bytes. The last unit, 0x3A 0x26, is U+263A with
  // its low byte first.
  const Bytes golden = {0x06, 0x02, 0x00,                                       // two files
                        0x04, 0x00, 'C', 0, ':', 0, '\\', 0, 'a', 0,            // C:\a
                        0x05, 0x00, 'D', 0, ':', 0, '\\', 0, 0xE9, 0, 0x3A, 0x26};  // D:\é☺
  Request request;
  ASSERT_EQ(ParseRequest(golden, &request), kErrNone);
  EXPECT_EQ(request.kind, RequestKind::kFetchFiles);
  EXPECT_EQ(request.fetch.paths, (std::vector<std::u16string>{u"C:\\a", u"D:\\\u00E9\u263A"}));
  EXPECT_EQ(EncodeFetchFilesRequest(request.fetch.paths), golden);
  // A fetch without paths is valid, as the engine sends one to get the rest of a file. The same
  // Request is reused, so parsing must also clear the two paths from before.
  ASSERT_EQ(ParseRequest(Bytes{0x06, 0x00, 0x00}, &request), kErrNone);
  EXPECT_TRUE(request.fetch.paths.empty());
}

// A command that is not known gives kErrNotSupported whatever its length, while a known one with
// bytes missing or left over gives kErrArgument. In the case of count 65535, the four zero bytes
// read as two empty paths and the third is missing. The list with a byte over is complete up to
// its flags, so only the final 9 makes it wrong.
TEST(Request, MalformedRequestsGetTheStatusOfTheirErrorReply) {
  struct Case {
    const char* what;
    Bytes bytes;
    HandsetStatus status;
  } cases[] = {
      {"empty", {}, kErrArgument},
      {"begin cut short", {0x00}, kErrArgument},
      {"begin with the wrong second byte", {0x00, 0x02}, kErrArgument},
      {"begin with a byte over", {0x00, 0x01, 0x00}, kErrArgument},
      {"unknown command 1", {0x01, 0x00}, kErrNotSupported},
      {"unknown command 7", {0x07}, kErrNotSupported},
      {"unknown command 0xFF", {0xFF, 0xFF, 0xFF}, kErrNotSupported},
      {"list without its trailing fields", {0x05, 0x01, 0x00, 'C', 0}, kErrArgument},
      {"list root longer than the request", {0x05, 0x09, 0x00, 'C', 0}, kErrArgument},
      {"list with a byte over", {0x05, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 9}, kErrArgument},
      {"fetch without a count", {0x06, 0x01}, kErrArgument},
      {"fetch count runs past the request", {0x06, 0x03, 0x00, 0x01, 0x00, 'C', 0}, kErrArgument},
      {"fetch count 65535 over four bytes", {0x06, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00}, kErrArgument},
      {"fetch path runs past the request", {0x06, 0x01, 0x00, 0x10, 0x00, 'C', 0, ':', 0}, kErrArgument},
      {"fetch path with an odd byte over", {0x06, 0x01, 0x00, 0x01, 0x00, 'C', 0, 0}, kErrArgument},
  };
  for (const Case& c : cases) {
    // A new Request for each case keeps one from leaving fields behind for the next.
    Request request;
    EXPECT_EQ(ParseRequest(c.bytes, &request), c.status) << c.what;
  }
}

}  // namespace
}  // namespace dab::handset
