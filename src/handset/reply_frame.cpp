#include "handset/reply_frame.h"

#include <zlib.h>

namespace dab::handset {
namespace {

// A payload up to this size is simply compressed to see whether that pays.
constexpr std::size_t kWholeTrial = 4096;
// A longer one is judged by slices spread over it: when they do not shrink by at least 1/16 the
// whole will not pay either (random or already compressed data), and it goes plain unread by zlib.
constexpr std::size_t kSlices = 4;
constexpr std::size_t kSliceSize = 1024;

bool SamplesCompress(std::span<const std::uint8_t> data) {
  Bytes sample;
  sample.reserve(kSlices * kSliceSize);
  const std::size_t step = (data.size() - kSliceSize) / (kSlices - 1);
  for (std::size_t i = 0; i < kSlices; ++i) {
    auto slice = data.subspan(i * step, kSliceSize);
    sample.insert(sample.end(), slice.begin(), slice.end());
  }
  return Compress(sample).size() + sample.size() / 16 <= sample.size();
}

}  // namespace

// The fast level: a handset's processor is slow, and the link is what the bytes are saved for.
Bytes Compress(std::span<const std::uint8_t> data) {
  uLongf length = compressBound(static_cast<uLong>(data.size()));
  Bytes out(length);
  if (compress2(out.data(), &length, data.data(), static_cast<uLong>(data.size()), Z_BEST_SPEED) != Z_OK)
    return {};
  out.resize(length);
  return out;
}

std::optional<Bytes> Decompress(std::span<const std::uint8_t> data, std::size_t length) {
  Bytes out(length);
  uLongf written = static_cast<uLongf>(length);
  uLong consumed = static_cast<uLong>(data.size());
  const int result = uncompress2(out.data(), &written, data.data(), &consumed);
  if (result != Z_OK || written != length) return std::nullopt;
  return out;
}

Bytes BuildReply(HandsetStatus status, std::span<const std::uint8_t> payload, CompressionMode mode, bool* compressed) {
  ByteWriter out;
  out.U32(static_cast<std::uint32_t>(static_cast<std::int32_t>(status)));
  out.U32(static_cast<std::uint32_t>(payload.size()));
  bool sendCompressed = false;
  Bytes packed;
  const bool worthTrying = mode == CompressionMode::kAlways ||
                           (mode == CompressionMode::kAuto &&
                            (payload.size() <= kWholeTrial || SamplesCompress(payload)));
  if (mode != CompressionMode::kOff && !payload.empty() && worthTrying) {
    packed = Compress(payload);
    sendCompressed = !packed.empty() && packed.size() != payload.size() &&
                     (mode == CompressionMode::kAlways || packed.size() < payload.size());
  }
  out.Raw(sendCompressed ? std::span<const std::uint8_t>(packed) : payload);
  if (compressed) *compressed = sendCompressed;
  return out.Take();
}

}  // namespace dab::handset
