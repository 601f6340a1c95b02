#include "handset/reply_frame.h"

#include <zlib.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <vector>

namespace dab::handset {
namespace {

// A payload up to this size is simply compressed to see whether that pays.
constexpr std::size_t kWholeTrial = 4096;
// A longer one is judged by slices spread over it: when they do not shrink by at least 1/16 the
// whole will not pay either (random or already compressed data), and it goes plain unread by zlib.
constexpr std::size_t kSlices = 4;
constexpr std::size_t kSliceSize = 1024;

// The byte at `at` of the pieces joined (`at` below their total length).
std::uint8_t ByteAt(std::span<const std::span<const std::uint8_t>> pieces, std::size_t at) {
  for (const auto& piece : pieces) {
    if (at < piece.size()) return piece[at];
    at -= piece.size();
  }
  return 0;
}

bool SamplesCompress(std::span<const std::span<const std::uint8_t>> pieces, std::size_t total) {
  Bytes sample;
  sample.reserve(kSlices * kSliceSize);
  const std::size_t step = (total - kSliceSize) / (kSlices - 1);
  for (std::size_t i = 0; i < kSlices; ++i) {
    for (std::size_t j = 0; j < kSliceSize; ++j) sample.push_back(ByteAt(pieces, i * step + j));
  }
  return Compress(sample).size() + sample.size() / 16 <= sample.size();
}

}  // namespace

// The fast level: a handset's processor is slow, and the link is what the bytes are saved for.
// Deflated as a stream into a buffer that grows with what comes out, so that a listing of a
// large drive is not given a second buffer of its own size (what compressBound asks for).
Bytes Compress(std::span<const std::uint8_t> data) {
  const std::span<const std::uint8_t> pieces[] = {data};
  return CompressPieces(pieces, nullptr);
}

Bytes CompressPieces(std::span<const std::span<const std::uint8_t>> pieces,
                     const std::function<void(std::size_t piece)>& consumed) {
  std::size_t total = 0;
  for (const auto& piece : pieces) total += piece.size();
  z_stream stream{};
  if (deflateInit(&stream, Z_BEST_SPEED) != Z_OK) return {};
  Bytes out(std::min<std::size_t>(compressBound(static_cast<uLong>(total)), std::max<std::size_t>(total / 8, 64 * 1024)));
  std::size_t next = 0;       // the piece fed next
  std::size_t pieceLeft = 0;  // bytes of the piece being fed not yet handed to zlib
  const std::uint8_t* feed = nullptr;
  int result = Z_OK;
  while (result == Z_OK) {
    while (stream.avail_in == 0 && pieceLeft == 0 && next < pieces.size()) {
      // zlib has taken every byte of the pieces before `next` into its window or its output.
      if (next > 0 && consumed) consumed(next - 1);
      feed = pieces[next].data();
      pieceLeft = pieces[next].size();
      ++next;
    }
    if (stream.avail_in == 0 && pieceLeft > 0) {
      const std::size_t step = std::min<std::size_t>(pieceLeft, 1u << 30);
      stream.next_in = const_cast<Bytef*>(feed);
      stream.avail_in = static_cast<uInt>(step);
      feed += step;
      pieceLeft -= step;
    }
    const bool last = pieceLeft == 0 && next == pieces.size();
    if (stream.total_out == out.size()) out.resize(out.size() + out.size() / 2);
    stream.next_out = out.data() + stream.total_out;
    stream.avail_out = static_cast<uInt>(std::min<std::size_t>(out.size() - stream.total_out, 1u << 30));
    result = deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
  }
  const std::size_t length = stream.total_out;
  deflateEnd(&stream);
  if (result != Z_STREAM_END) return {};
  out.resize(length);
  out.shrink_to_fit();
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

namespace {

// The reply of a payload in `pieces`; `plain` appends the payload to the reply when it goes as
// it stands, and `compressedOnly` is told first when it goes compressed.
Bytes FrameOf(HandsetStatus status, std::span<const std::span<const std::uint8_t>> pieces, CompressionMode mode,
              bool* compressed, const std::function<void()>& compressedOnly,
              const std::function<void(ByteWriter&)>& plain) {
  std::size_t total = 0;
  for (const auto& piece : pieces) total += piece.size();
  ByteWriter out;
  out.U32(static_cast<std::uint32_t>(static_cast<std::int32_t>(status)));
  out.U32(static_cast<std::uint32_t>(total));
  bool sendCompressed = false;
  Bytes packed;
  const bool worthTrying = mode == CompressionMode::kAlways ||
                           (mode == CompressionMode::kAuto && (total <= kWholeTrial || SamplesCompress(pieces, total)));
  if (mode != CompressionMode::kOff && total > 0 && worthTrying) {
    packed = CompressPieces(pieces, nullptr);
    sendCompressed = !packed.empty() && packed.size() != total &&
                     (mode == CompressionMode::kAlways || packed.size() < total);
  }
  if (sendCompressed) {
    compressedOnly();
    out.Raw(packed);
  } else {
    out.Reserve(kReplyHeaderSize + total);
    plain(out);
  }
  if (compressed) *compressed = sendCompressed;
  return out.Take();
}

}  // namespace

Bytes BuildReply(HandsetStatus status, std::span<const std::uint8_t> payload, CompressionMode mode, bool* compressed) {
  const std::span<const std::uint8_t> pieces[] = {payload};
  return FrameOf(status, pieces, mode, compressed, [] {}, [&](ByteWriter& out) { out.Raw(payload); });
}

Bytes BuildBlockReply(HandsetStatus status, Blocks&& payload, CompressionMode mode, bool* compressed) {
  std::vector<std::span<const std::uint8_t>> pieces(payload.begin(), payload.end());
  std::size_t total = 0;
  for (const auto& piece : pieces) total += piece.size();
  const bool worthTrying = mode == CompressionMode::kAlways ||
                           (mode == CompressionMode::kAuto && (total <= kWholeTrial || SamplesCompress(pieces, total)));
  if (mode == CompressionMode::kOff || total == 0 || !worthTrying) {
    return FrameOf(status, pieces, CompressionMode::kOff, compressed, [] {}, [&](ByteWriter& out) {
      // Each block goes once it is copied.
      while (!payload.empty()) {
        out.Raw(payload.front());
        payload.pop_front();
      }
    });
  }
  // Each block goes as soon as zlib has taken it, so that the listing and its compressed form
  // are not held whole at once.
  Bytes packed = CompressPieces(pieces, [&](std::size_t piece) { Bytes().swap(payload[piece]); });
  Bytes().swap(payload.back());
  const bool sendCompressed = !packed.empty() && packed.size() != total &&
                              (mode == CompressionMode::kAlways || packed.size() < total);
  ByteWriter out;
  out.U32(static_cast<std::uint32_t>(static_cast<std::int32_t>(status)));
  out.U32(static_cast<std::uint32_t>(total));
  if (sendCompressed) {
    out.Raw(packed);
  } else {
    // It did not pay after all (the sample promised more): the plain bytes come back from the
    // stream that holds them.
    const std::optional<Bytes> plain = packed.empty() ? std::nullopt : Decompress(packed, total);
    if (!plain) throw std::runtime_error("a reply's payload could not be compressed");
    out.Raw(*plain);
  }
  if (compressed) *compressed = sendCompressed;
  return out.Take();
}

}  // namespace dab::handset
