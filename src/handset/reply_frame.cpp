#include "handset/reply_frame.h"

#include <zlib.h>

namespace dab::handset {

Bytes Compress(std::span<const std::uint8_t> data) {
  uLongf length = compressBound(static_cast<uLong>(data.size()));
  Bytes out(length);
  if (compress2(out.data(), &length, data.data(), static_cast<uLong>(data.size()), Z_DEFAULT_COMPRESSION) != Z_OK)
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
  if (mode != CompressionMode::kOff && !payload.empty()) {
    packed = Compress(payload);
    sendCompressed = !packed.empty() && packed.size() != payload.size() &&
                     (mode == CompressionMode::kAlways || packed.size() < payload.size());
  }
  out.Raw(sendCompressed ? std::span<const std::uint8_t>(packed) : payload);
  if (compressed) *compressed = sendCompressed;
  return out.Take();
}

}  // namespace dab::handset
