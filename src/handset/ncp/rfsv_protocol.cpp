/*
 * Encodes and decodes one directory entry of the file service as little-endian words followed by
 * its name, and supplies the loads that the decoder and the service's request parsing share.
 * WriteEntry and ReadEntry have to agree on the 36-byte fixed part. A listing is read by handing
 * the same offset back to ReadEntry until the data is used up.
 */
#include "handset/ncp/rfsv_protocol.h"

namespace dab::handset::ncp {

namespace {

void PadToFour(ByteWriter& out) {
  while (out.Size() % 4 != 0) out.U8(0);
}

// Adds three and clears the two low bits, so 37 becomes 40 and 40 stays 40.
std::size_t RoundUpToFour(std::size_t n) { return (n + 3) & ~std::size_t{3}; }

}  // namespace

std::uint32_t LoadU32(std::span<const std::uint8_t> data, std::size_t offset) {
  // The caller has already checked that four bytes are there. Widening each byte before its shift
  // keeps a high top byte out of a signed int's sign bit.
  return std::uint32_t{data[offset]} | (std::uint32_t{data[offset + 1]} << 8) |
         (std::uint32_t{data[offset + 2]} << 16) | (std::uint32_t{data[offset + 3]} << 24);
}

std::uint16_t LoadU16(std::span<const std::uint8_t> data, std::size_t offset) {
  return static_cast<std::uint16_t>(data[offset] | (data[offset + 1] << 8));
}

// Padding counts from the start of the answer's fields, so the writer starts each entry on a
// multiple of four (every entry's length is one).
void WriteEntry(ByteWriter& out, const RfsvEntry& entry) {
  out.U32(0);  // no short name
  out.U32(entry.attributes);
  out.U32(entry.size);
  out.U32(static_cast<std::uint32_t>(entry.modified));
  out.U32(static_cast<std::uint32_t>(entry.modified >> 32));
  for (std::uint32_t uid : entry.uids) out.U32(uid);
  out.U32(static_cast<std::uint32_t>(entry.name.size()));
  out.Raw(std::span(reinterpret_cast<const std::uint8_t*>(entry.name.data()), entry.name.size()));
  PadToFour(out);
}

std::optional<RfsvEntry> ReadEntry(std::span<const std::uint8_t> data, std::size_t* offset) {
  const std::size_t at = *offset;
  // The first test keeps the subtraction from wrapping when the offset is past the end.
  if (data.size() < at || data.size() - at < 36) return std::nullopt;
  const auto fields = data.subspan(at);
  const std::uint32_t shortLength = LoadU32(fields, 0);
  const std::uint32_t nameLength = LoadU32(fields, 32);
  RfsvEntry entry;
  entry.attributes = LoadU32(fields, 4);
  entry.size = LoadU32(fields, 8);
  entry.modified = LoadU32(fields, 12) | (std::uint64_t{LoadU32(fields, 16)} << 32);
  for (std::size_t i = 0; i < 3; ++i) entry.uids[i] = LoadU32(fields, 20 + 4 * i);
  if (nameLength > fields.size() - 36) return std::nullopt;
  entry.name.assign(reinterpret_cast<const char*>(fields.data() + 36), nameLength);
  std::size_t end = RoundUpToFour(36 + std::size_t{nameLength});
  if (shortLength > fields.size()) return std::nullopt;
  end = RoundUpToFour(end + shortLength);
  // The last entry of an answer may end without its padding.
  if (end > fields.size()) {
    // A 9-byte name ends at 45, rounded to 48; with just 45 bytes left, that unpadded end is
    // accepted.
    if (36 + std::size_t{nameLength} + shortLength > fields.size()) return std::nullopt;
    end = fields.size();
  }
  *offset = at + end;
  return entry;
}

}  // namespace dab::handset::ncp
