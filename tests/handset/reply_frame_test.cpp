/*
 * Checks how BuildReply frames a payload and when it compresses. Two generators supply data that
 * shrinks well and data that does not, and the tests send them under the different compression
 * modes. Most results go back through DecodeReply, which infers compression from the sizes alone,
 * so the tests also hold the two sides to the same rule.
 */
#include "handset/reply_frame.h"

#include <gtest/gtest.h>

#include "protocol_reader.h"

namespace dab::handset {
namespace {

Bytes Repetitive(std::size_t n) {
  Bytes data(n);
  for (std::size_t i = 0; i < n; ++i) data[i] = static_cast<std::uint8_t>("handset "[i % 8]);
  return data;
}

// The fixed seed makes each run see the same bytes, so the compression results are repeatable.
// Taking the top 8 bits avoids the short cycles in the low bits of such a generator.
Bytes Noise(std::size_t n) {
  Bytes data(n);
  std::uint32_t x = 12345;
  for (auto& b : data) {
    x = x * 1103515245u + 12345u;
    b = static_cast<std::uint8_t>(x >> 24);
  }
  return data;
}

TEST(ReplyFrame, StatusAndLengthOpenTheFrame) {
  const Bytes reply = BuildReply(kErrNotFound, {}, CompressionMode::kAuto);
  // The status is a signed 32-bit number, low byte first, so -1 becomes four 0xFF bytes; the
  // length of 0 follows.
  EXPECT_EQ(reply, (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x00}));
  const Bytes plain = BuildReply(kErrNone, Bytes{1, 2, 3}, CompressionMode::kAuto);
  EXPECT_EQ(plain, (Bytes{0, 0, 0, 0, 3, 0, 0, 0, 1, 2, 3}));  // compressing 3 bytes does not pay
}

TEST(ReplyFrame, CompressedPayloadRoundTripsThroughZlib) {
  const Bytes payload = Repetitive(40000);
  bool compressed = false;
  const Bytes reply = BuildReply(kErrNone, payload, CompressionMode::kAuto, &compressed);
  EXPECT_TRUE(compressed);
  EXPECT_LT(reply.size(), payload.size() / 10);
  auto decoded = test::DecodeReply(reply);
  ASSERT_TRUE(decoded);
  EXPECT_TRUE(decoded->compressed);
  EXPECT_EQ(decoded->uncompressedLength, payload.size());
  EXPECT_EQ(decoded->payload, payload);
}

TEST(ReplyFrame, SettingTurnsCompressionOffOrForcesIt) {
  const Bytes repetitive = Repetitive(1000);
  const Bytes noise = Noise(1000);
  // Starts as true so that the false below must have been written by BuildReply.
  bool compressed = true;
  BuildReply(kErrNone, repetitive, CompressionMode::kOff, &compressed);
  EXPECT_FALSE(compressed);
  BuildReply(kErrNone, noise, CompressionMode::kAuto, &compressed);
  EXPECT_FALSE(compressed);  // would grow
  const Bytes forced = BuildReply(kErrNone, noise, CompressionMode::kAlways, &compressed);
  EXPECT_TRUE(compressed);
  // Noise does not shrink, so the zlib wrapping makes the forced reply longer than header plus
  // payload. The reader still sees that it is compressed, because the sizes differ.
  EXPECT_GT(forced.size(), kReplyHeaderSize + noise.size());
  auto decoded = test::DecodeReply(forced);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->payload, noise);
  BuildReply(kErrNone, Bytes{}, CompressionMode::kAlways, &compressed);
  EXPECT_FALSE(compressed);  // nothing to compress
}

// At 40000 bytes, pure noise must go plain, while 10000 bytes of noise followed by 30000 of text
// must be compressed. A judgement from the opening bytes alone would get the second case wrong.
TEST(ReplyFrame, LongPayloadIsJudgedBySamplesSpreadOverIt) {
  bool compressed = true;
  const Bytes noise = Noise(40000);
  const Bytes plain = BuildReply(kErrNone, noise, CompressionMode::kAuto, &compressed);
  EXPECT_FALSE(compressed);
  EXPECT_EQ(Bytes(plain.begin() + kReplyHeaderSize, plain.end()), noise);
  // Mostly noise, but the text at the end is sampled too: compressing the whole pays.
  Bytes mixed = Noise(10000);
  const Bytes text = Repetitive(30000);
  mixed.insert(mixed.end(), text.begin(), text.end());
  const Bytes packed = BuildReply(kErrNone, mixed, CompressionMode::kAuto, &compressed);
  EXPECT_TRUE(compressed);
  auto decoded = test::DecodeReply(packed);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->payload, mixed);
  BuildReply(kErrNone, noise, CompressionMode::kAlways, &compressed);
  EXPECT_TRUE(compressed);  // always means always
}

TEST(ReplyFrame, PayloadWhoseCompressedFormIsAsLongGoesPlain) {
  // Find a payload whose zlib stream is exactly as long as itself: sent compressed, it would
  // read as plain.
  for (std::size_t n = 1; n < 200; ++n) {
    // The first repeat bytes are noise and the rest copies them in a cycle: n = 5 and repeat = 2
    // gives A B A B A. Varying both moves the compressed size in small steps until it meets n.
    for (std::size_t repeat = 1; repeat < 40; ++repeat) {
      Bytes payload = Noise(n);
      for (std::size_t i = repeat; i < n; ++i) payload[i] = payload[i % repeat];
      if (Compress(payload).size() != payload.size()) continue;
      bool compressed = true;
      // Even kAlways has to give way here, since a reader comparing sizes would take the zlib
      // stream for the payload itself.
      const Bytes reply = BuildReply(kErrNone, payload, CompressionMode::kAlways, &compressed);
      EXPECT_FALSE(compressed);
      auto decoded = test::DecodeReply(reply);
      ASSERT_TRUE(decoded);
      EXPECT_FALSE(decoded->compressed);
      EXPECT_EQ(decoded->payload, payload);
      return;
    }
  }
  // Without this the test would pass without having checked anything if the search came up empty.
  FAIL() << "no payload of equal compressed length found";
}

}  // namespace
}  // namespace dab::handset
