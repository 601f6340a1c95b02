#pragma once
// The frame of every reply: status (32-bit, the handset status in its low byte, sign-extended),
// the payload's uncompressed length (32-bit), then the payload, zlib-compressed when its length
// differs from the uncompressed length and plain otherwise.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "handset/byte_io.h"
#include "handset/handset_status.h"
#include "handset/manifest.h"

namespace dab::handset {

inline constexpr std::size_t kReplyHeaderSize = 8;
// The most payload a reply to a fetch carries (status bytes, chunk lengths and data).
inline constexpr std::size_t kMaxFetchPayload = 40934;

// A zlib stream of the data (zlib's fast level).
Bytes Compress(std::span<const std::uint8_t> data);
// A zlib stream of the pieces joined; `consumed` (may be empty) is told of each piece once the
// stream no longer needs its bytes.
Bytes CompressPieces(std::span<const std::span<const std::uint8_t>> pieces,
                     const std::function<void(std::size_t piece)>& consumed);
// Nothing when the data is not a zlib stream that inflates to exactly `length` bytes.
std::optional<Bytes> Decompress(std::span<const std::uint8_t> data, std::size_t length);

// kAuto compresses when that makes the payload shorter, judging a long payload first by a sample
// (a payload whose sample does not shrink by 1/16 goes plain without compressing it); kAlways whenever the compressed form's
// length differs from the plain one (equal lengths would read as plain); kOff never. An empty
// payload always goes plain. *compressed says which form was sent.
Bytes BuildReply(HandsetStatus status, std::span<const std::uint8_t> payload, CompressionMode mode,
                 bool* compressed = nullptr);
// The same for a payload given in blocks (a drive's listing), which it takes: a payload that goes
// compressed is never joined into one buffer.
Bytes BuildBlockReply(HandsetStatus status, Blocks&& payload, CompressionMode mode, bool* compressed = nullptr);

}  // namespace dab::handset
