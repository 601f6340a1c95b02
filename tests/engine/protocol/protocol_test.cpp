// The handset protocol from the engine's side: request bytes, the reply frame and its reader,
// the status table, and the bounds of the payload cursor.

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/fakes/fake_socket.h"
#include "engine/fakes/payload_writer.h"
#include "engine/protocol/handset_protocol.h"

namespace dab::engine {
namespace {

using testing::Bytes;
using testing::FakeSocket;
using testing::Frame;
using testing::PayloadWriter;

// Request builders and the status table are compared with literal values, while replies go through
// a FakeSocket. A frame is queued, a request is written to make it pending, and ReceiveReply turns
// it into a HandsetReply, which a PayloadCursor then reads. Failures show in two ways: a transport
// error or short frame comes back as the HRESULT, but a payload that cannot be restored gives S_OK
// with payloadDamaged set, and making a cursor on it throws ReplyEndedEarly. With kAsParsed the
// payload stays empty and the cursor draws on an inflating window.
TEST(HandsetRequests, HaveTheirExactBytes) {
  EXPECT_EQ(BeginSessionRequest(), (Bytes{0x00, 0x01}));
  EXPECT_EQ(EndSessionRequest(), (Bytes{0x02, 0x00}));
  // Texts carry a 16-bit count of units, not bytes, and then the units low byte first: 3, 0 for
  // the three units of C:\. The number 0x0102 likewise goes out as 02 01.
  EXPECT_EQ(ListDriveRequest(u"C:\\", 0x0102),
            (Bytes{5, 3, 0, 'C', 0, ':', 0, '\\', 0, 0x02, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}));
  const std::u16string_view paths[] = {u"C:\\a", u"D:\\"};
  EXPECT_EQ(FetchFilesRequest(paths), (Bytes{6, 2, 0, 4, 0, 'C', 0, ':', 0, '\\', 0, 'a', 0, 3, 0, 'D', 0, ':', 0,
                                             '\\', 0}));
  // An empty list still sends its count of zero.
  EXPECT_EQ(FetchFilesRequest({}), (Bytes{6, 0, 0}));
}

TEST(MapHandsetError, FollowsTheTable) {
  // Statuses are written as signed numbers and cast to a byte for the call. The last group, with
  // positive values and the extremes -128 and 127, gives 31, the general failure code.
  const std::pair<int, DWORD> table[] = {
      {0, 0},      {-1, 2},     {-3, 995},   {-39, 995},  {-4, 14},    {-5, 50},    {-6, 160},   {-7, 534},
      {-9, 534},   {-10, 534},  {-40, 534},  {-8, 6},     {-11, 183},  {-12, 3},    {-13, 1067}, {-15, 1067},
      {-14, 33},   {-22, 33},   {-16, 170},  {-17, 1237}, {-18, 21},   {-20, 1392}, {-21, 5},    {-23, 29},
      {-25, 38},   {-26, 112},  {-43, 112},  {-27, 119},  {-28, 123},  {-33, 1121}, {-34, 2250}, {-36, 2250},
      {-35, 2402}, {-2, 31},    {-19, 31},   {-128, 31},  {5, 31},     {127, 31}};
  for (auto [status, code] : table)
    EXPECT_EQ(MapHandsetError(static_cast<BYTE>(status)), code) << "status " << status;
  // The same mapping from raw bytes: 0xFF is -1, 0xDF is 223 - 256 = -33 and 0xDE is -34.
  EXPECT_EQ(MapHandsetError(0xFF), 2u);
  EXPECT_EQ(MapHandsetError(0xDF), 1121u);
  EXPECT_EQ(MapHandsetError(0xDE), 2250u);
}

class ReceiveReplyTest : public ::testing::Test {
 protected:
  // The write must come first, since the fake socket makes a queued reply pending only on a write.
  // What is written does not matter here. `reply_` is reused within a test, so each call must
  // replace what the one before left.
  HRESULT Receive(Bytes reply) {
    socket_->replies.push_back(std::move(reply));
    const Bytes any{0};
    WriteRequest(socket_.Get(), any);
    return ReceiveReply(socket_.Get(), reply_);
  }
  ComPtr<FakeSocket> socket_ = ComPtr<FakeSocket>::Adopt(new FakeSocket);
  HandsetReply reply_;
};

TEST_F(ReceiveReplyTest, ShortFramesFailAndAnEightByteFrameHasNoPayload) {
  // The header is two DWORDs, status and length, so 7 bytes cannot hold it.
  EXPECT_EQ(Receive(Bytes(7, 0)), E_FAIL);
  // Only the low byte of the status counts for StatusByte, whatever the upper three hold.
  EXPECT_EQ(Receive(Frame(0xFFFFFF05, {})), S_OK);
  EXPECT_EQ(reply_.status, 0xFFFFFF05u);
  EXPECT_EQ(reply_.StatusByte(), 0x05);
  EXPECT_TRUE(reply_.payload.empty());
  EXPECT_FALSE(reply_.payloadDamaged);
}

TEST_F(ReceiveReplyTest, TakesAPlainPayloadAsItArrivesAndInflatesACompressedOne) {
  const Bytes payload(5000, 'x');
  ASSERT_EQ(Receive(Frame(0, payload)), S_OK);
  EXPECT_EQ(reply_.payload, payload);
  // Both frames announce 5000 bytes and no field says which one is compressed, so the reader has
  // to tell from the bytes after the header.
  ASSERT_EQ(Receive(Frame(0, payload, /*compress=*/true)), S_OK);
  EXPECT_EQ(reply_.payload, payload);
  EXPECT_FALSE(reply_.payloadDamaged);
}

TEST_F(ReceiveReplyTest, APayloadThatCannotBeRestoredEndsEarly) {
  Bytes announcesMore = Frame(0, Bytes(100, 'x'), true);
  // Byte 4 is the low byte of the announced length, which follows the four status bytes.
  announcesMore[4] = 101;  // inflates to 100, not 101
  Bytes announcesLess = Frame(0, Bytes(100, 'x'), true);
  announcesLess[4] = 99;
  Bytes corrupt = Frame(0, Bytes(100, 'x'), true);
  // Byte 10 is the third of the zlib stream, just past its two-byte header, so the damage lies in
  // the compressed data.
  corrupt[10] ^= 0x55;
  PayloadWriter huge;  // announces 3 GiB: refused before anything is allocated
  huge.Dword(0).Dword(0xC0000000u).Dword(1);
  PayloadWriter promised;  // no payload where one was promised
  promised.Dword(0).Dword(16);
  for (const Bytes& frame : {announcesMore, announcesLess, corrupt, huge.bytes, promised.bytes}) {
    ASSERT_EQ(Receive(frame), S_OK);
    EXPECT_TRUE(reply_.payloadDamaged);
    EXPECT_THROW(ReplyCursor(reply_), ReplyEndedEarly);
  }
}

// Bytes that do not repeat within a window, so that a misplaced window shows.
Bytes Counting(std::size_t count) {
  Bytes out(count);
  // Computed from the index alone, so each run and each call gives the same bytes: index 0 gives
  // 0, index 1 gives 187.
  for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<BYTE>((i * 2654435761u) >> 13);
  return out;
}

TEST_F(ReceiveReplyTest, AListingInflatedAsItIsParsedReadsAsTheWholePayload) {
  const Bytes payload = Counting(3'000'000);
  socket_->replies.push_back(Frame(0, payload, true));
  WriteRequest(socket_.Get(), Bytes{0});
  ASSERT_EQ(ReceiveReply(socket_.Get(), reply_, ReplyInflation::kAsParsed), S_OK);
  ASSERT_FALSE(reply_.payloadDamaged);
  EXPECT_TRUE(reply_.payload.empty());
  PayloadCursor cursor = ReplyCursor(reply_);
  std::size_t at = 0;
  // Steps vary so that reads start and end at uneven places in the window: 1, 9,002, 18,003 and on
  // to 72,009, then 11,010. The last one is cut to what remains, as a longer read would throw.
  for (std::size_t step = 1; !cursor.AtEnd(); step = step % 70'000 + 9'001) {
    const std::span<const BYTE> bytes = cursor.ReadBytes(std::min(step, cursor.Remaining()));
    ASSERT_TRUE(std::equal(bytes.begin(), bytes.end(), payload.begin() + static_cast<std::ptrdiff_t>(at))) << at;
    at += bytes.size();
  }
  EXPECT_EQ(at, payload.size());
  EXPECT_THROW(cursor.ReadByte(), ReplyEndedEarly);
}

TEST_F(ReceiveReplyTest, APinnedListingCanBeReadAgainFromThePin) {
  const Bytes payload = Counting(2'000'000);
  socket_->replies.push_back(Frame(0, payload, true));
  WriteRequest(socket_.Get(), Bytes{0});
  ASSERT_EQ(ReceiveReply(socket_.Get(), reply_, ReplyInflation::kAsParsed), S_OK);
  PayloadCursor cursor = ReplyCursor(reply_);
  cursor.Skip(1000);
  // The pin holds the bytes from offset 1000 on while the first cursor moves 1.5 million bytes
  // ahead.
  reply_.inflating->Pin(1000);
  cursor.Skip(1'500'000);
  std::size_t again = 1000;
  EXPECT_EQ(ReplyCursorAt(reply_, again).ReadByte(), payload[1000]);
  reply_.inflating->Pin(InflatingWindow::kNoPin);
  // Moves on from 1,501,000 to 1,901,000, still inside the payload, so the throw below comes from
  // the released bytes and not from the payload's end.
  cursor.Skip(400'000);
  std::size_t gone = 1000;  // let go once the pin was moved
  EXPECT_THROW(ReplyCursorAt(reply_, gone).ReadByte(), ReplyEndedEarly);
}

TEST_F(ReceiveReplyTest, AListingThatCannotBeRestoredIsDamagedBeforeItIsParsed) {
  Bytes announcesMore = Frame(0, Counting(100'000), true);
  // 100,000 is 0x000186A0, so clearing the 01 in byte 6 leaves 0x86A0, or 34,464.
  announcesMore[6] ^= 0x01;  // announces 65,536 bytes fewer than it gives
  Bytes corrupt = Frame(0, Counting(100'000), true);
  // The fault sits near the end of the stream, so finding it before parsing means inflating nearly
  // everything first.
  corrupt[corrupt.size() - 20] ^= 0x55;
  for (const Bytes& frame : {announcesMore, corrupt}) {
    socket_->replies.push_back(frame);
    WriteRequest(socket_.Get(), Bytes{0});
    ASSERT_EQ(ReceiveReply(socket_.Get(), reply_, ReplyInflation::kAsParsed), S_OK);
    EXPECT_TRUE(reply_.payloadDamaged);
    EXPECT_FALSE(reply_.inflating);
    EXPECT_THROW(ReplyCursor(reply_), ReplyEndedEarly);
  }
}

TEST_F(ReceiveReplyTest, AReplyLongerThanTheCapIsRefusedUnread) {
  // The cap applies to the payload, and the header adds 8 bytes, so 9 more is one byte too many.
  // The frame really held is 18 bytes; only the claimed size is large.
  socket_->reportedSize = static_cast<ULONG>(kMaxReplyPayload + 9);
  ASSERT_EQ(Receive(Frame(0, Bytes(10, 'x'))), S_OK);
  EXPECT_TRUE(reply_.payloadDamaged);
  EXPECT_TRUE(reply_.payload.empty());
}

TEST_F(ReceiveReplyTest, ReadFailuresArePassedOnAndTheOldReplyIsDropped) {
  ASSERT_EQ(Receive(Frame(0, Bytes(10, 'x'))), S_OK);
  // No new request is written: the read fails before it could deliver anything, and the payload of
  // the earlier reply must not survive that.
  socket_->readStatus = E_ABORT;
  EXPECT_EQ(ReceiveReply(socket_.Get(), reply_), E_ABORT);
  EXPECT_TRUE(reply_.payload.empty());
  EXPECT_EQ(ReceiveReply(nullptr, reply_), E_UNEXPECTED);
}

TEST(PayloadCursor, ReadsLittleEndianAndThrowsAtTheEnd) {
  PayloadWriter w;
  w.Word(0x0102).Dword(0x03040506).Qword(0x0708090A0B0C0D0Eull).Text(u"ab").Byte(7);
  std::size_t position = 0;
  PayloadCursor cursor(w.bytes, position);
  EXPECT_EQ(cursor.ReadWord(), 0x0102);
  EXPECT_EQ(cursor.ReadDword(), 0x03040506u);
  EXPECT_EQ(cursor.ReadQword(), 0x0708090A0B0C0D0Eull);
  EXPECT_EQ(cursor.ReadText(), u"ab");
  EXPECT_EQ(cursor.ReadByte(), 7);
  EXPECT_TRUE(cursor.AtEnd());
  // The cursor advances the caller's own position variable: 2 + 4 + 8 + 6 + 1 = 21 bytes, the text
  // taking a count and two units.
  EXPECT_EQ(position, w.bytes.size());
  EXPECT_THROW(cursor.ReadByte(), ReplyEndedEarly);
}

TEST(PayloadCursor, RefusesATextThatRunsPastTheEnd) {
  PayloadWriter w;
  w.Word(3).Word('a').Word('b');  // three units announced, two present
  std::size_t position = 0;
  PayloadCursor cursor(w.bytes, position);
  EXPECT_THROW(cursor.ReadText(), ReplyEndedEarly);
  // Each cursor gets its own position, so no check depends on where a failed read left the one
  // before.
  std::size_t second = 0;
  PayloadCursor skipper(w.bytes, second);
  EXPECT_THROW(skipper.SkipText(), ReplyEndedEarly);
  std::size_t third = 0;
  PayloadCursor bytes(w.bytes, third);
  EXPECT_THROW(bytes.ReadBytes(7), ReplyEndedEarly);
  // A refused read consumes nothing: after asking for 7 of the 6 bytes, all 6 can still be read.
  EXPECT_EQ(bytes.ReadBytes(6).size(), 6u);
}

}  // namespace
}  // namespace dab::engine
