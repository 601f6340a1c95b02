// A fetched reply read through before its files are written: the parts it holds and where it
// leaves the fetch, which is what the next request is planned from.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/fakes/payload_writer.h"
#include "engine/run/fetch_reply.h"

namespace dab::engine::testing {
namespace {

using Kind = FetchedPart::Kind;

// What a part says, in a form a table can hold.
struct Seen {
  Kind kind;
  std::size_t index;
  bool starts;
  std::size_t length = 0;  // of a chunk
  DWORD leftAfter = 0;
  BYTE status = 0;
  bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Seen& s) {
  return out << "{kind " << static_cast<int>(s.kind) << ", index " << s.index << ", starts " << s.starts
             << ", length " << s.length << ", left " << s.leftAfter << ", status " << int{s.status} << "}";
}

PayloadWriter& Chunk(PayloadWriter& out, std::size_t length) {
  out.Dword(static_cast<DWORD>(length));
  for (std::size_t i = 0; i < length; ++i) out.Byte(static_cast<BYTE>('a' + i % 26));
  return out;
}

struct Case {
  std::string name;
  Bytes payload;
  std::vector<std::size_t> requested;
  FetchPosition at;
  std::vector<Seen> parts;
  bool whole;
  FetchPosition after;  // when whole
};

std::vector<Case> Cases() {
  // Files 0 to 4 of 10, 20, 30, 40 and 100,000 bytes as listed.
  std::vector<Case> cases;
  {
    PayloadWriter p;
    Chunk(p.Byte(0), 10);
    p.Byte(0xFE);  // file 1 refused
    Chunk(p.Byte(0), 30);
    cases.push_back({"files whole, one refused", p.bytes, {0, 1, 2}, {0, 0},
                     {{Kind::kChunk, 0, true, 10}, {Kind::kRefused, 1, true, 0, 0, 0xFE}, {Kind::kChunk, 2, true, 30}},
                     true, {3, 0}});
  }
  {
    PayloadWriter p;
    Chunk(p.Byte(0), 30);
    Chunk(p.Byte(0), 1000);  // the last file breaks off: the rest comes in the next reply
    cases.push_back({"a file goes on in the next reply", p.bytes, {2, 4}, {2, 0},
                     {{Kind::kChunk, 2, true, 30}, {Kind::kChunk, 4, true, 1000, 99'000}}, true, {4, 99'000}});
  }
  {
    PayloadWriter p;
    Chunk(p, 99'000);  // the rest of file 4, then file 0
    Chunk(p.Byte(0), 10);
    cases.push_back({"the rest of the file in progress opens the reply", p.bytes, {0}, {4, 99'000},
                     {{Kind::kChunk, 4, false, 99'000}, {Kind::kChunk, 0, true, 10}}, true, {1, 0}});
  }
  {
    PayloadWriter p;
    Chunk(p.Byte(0), 5);  // shorter than listed and followed by more: the file shrank
    Chunk(p.Byte(0), 25);  // longer than listed: taken whole
    cases.push_back({"a file that shrank and one that grew", p.bytes, {0, 1}, {0, 0},
                     {{Kind::kChunk, 0, true, 5}, {Kind::kChunk, 1, true, 25}}, true, {2, 0}});
  }
  {
    PayloadWriter p;
    Chunk(p.Byte(0), 10);
    p.Byte(0);
    p.Dword(20);  // the bytes are missing
    cases.push_back({"the reply breaks off inside a chunk", p.bytes, {0, 1}, {0, 0},
                     {{Kind::kChunk, 0, true, 10}, {Kind::kCut, 1, true}}, false, {}});
  }
  {
    PayloadWriter p;
    Chunk(p.Byte(0), 10);
    Chunk(p.Byte(0), 20);
    cases.push_back({"more files than were asked for", p.bytes, {0}, {0, 0}, {{Kind::kChunk, 0, true, 10}}, false, {}});
  }
  {
    PayloadWriter p;
    p.Word(7);  // not even the rest's length
    cases.push_back({"the rest of the file in progress breaks off", p.bytes, {0}, {4, 500}, {}, false, {}});
  }
  return cases;
}

TEST(FetchedReplyTest, PartsAndThePositionAfterTheReply) {
  const DWORD sizes[] = {10, 20, 30, 40, 100'000};
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    HandsetReply reply;
    reply.payload = c.payload;
    const FetchedReply read = ReadFetchedReply(reply, c.requested, c.at, [&](std::size_t i) { return sizes[i]; });
    std::vector<Seen> seen;
    for (const FetchedPart& part : read.parts) {
      seen.push_back({part.kind, part.index, part.starts, part.bytes.size(), part.leftAfter, part.status});
    }
    EXPECT_EQ(seen, c.parts);
    EXPECT_EQ(read.whole, c.whole);
    if (c.whole) {
      EXPECT_EQ(read.after.next, c.after.next);
      EXPECT_EQ(read.after.bytesLeft, c.after.bytesLeft);
    }
  }
}

TEST(FetchedReplyTest, ChunksAreTheReplysOwnBytes) {
  PayloadWriter p;
  Chunk(p.Byte(0), 10);
  HandsetReply reply;
  reply.payload = p.bytes;
  const FetchedReply read = ReadFetchedReply(reply, std::vector<std::size_t>{0}, {0, 0}, [](std::size_t) { return 10; });
  ASSERT_EQ(read.parts.size(), 1u);
  EXPECT_EQ(std::string(read.parts[0].bytes.begin(), read.parts[0].bytes.end()), "abcdefghij");
}

TEST(FetchedReplyTest, ADamagedReplyHasNoParts) {
  HandsetReply reply;
  reply.payload = {0, 1, 0, 0, 0, 'x'};
  reply.payloadDamaged = true;
  const FetchedReply read = ReadFetchedReply(reply, std::vector<std::size_t>{0}, {0, 0}, [](std::size_t) { return 1; });
  EXPECT_FALSE(read.whole);
  EXPECT_TRUE(read.parts.empty());
}

}  // namespace
}  // namespace dab::engine::testing
