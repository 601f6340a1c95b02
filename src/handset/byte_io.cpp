/*
 * Writes and reads the protocol's numbers and counted texts in a growing byte vector and a bounded
 * view. Wider writes are built from narrower ones, low half first, which fixes the byte order
 * whatever the machine's own. Reads all rest on Take, the one place that checks the bounds and
 * advances the position.
 */
#include "handset/byte_io.h"

namespace dab::handset {

void ByteWriter::U16(std::uint16_t value) {
  U8(static_cast<std::uint8_t>(value));
  U8(static_cast<std::uint8_t>(value >> 8));
}

// 0x11223344 goes out as 44 33 22 11.
void ByteWriter::U32(std::uint32_t value) {
  U16(static_cast<std::uint16_t>(value));
  U16(static_cast<std::uint16_t>(value >> 16));
}

void ByteWriter::U64(std::uint64_t value) {
  U32(static_cast<std::uint32_t>(value));
  U32(static_cast<std::uint32_t>(value >> 32));
}

void ByteWriter::Text(std::u16string_view text) {
  U16(static_cast<std::uint16_t>(text.size()));
  const std::size_t at = bytes_.size();
  bytes_.resize(at + 2 * text.size());
  // Taken after the resize, which may move the buffer.
  std::uint8_t* out = bytes_.data() + at;
  for (char16_t unit : text) {
    *out++ = static_cast<std::uint8_t>(unit);
    *out++ = static_cast<std::uint8_t>(unit >> 8);
  }
}

void ByteWriter::Raw(std::span<const std::uint8_t> data) { bytes_.insert(bytes_.end(), data.begin(), data.end()); }

// The span points into the buffer and must be filled before the next write, which may move it.
std::span<std::uint8_t> ByteWriter::Extend(std::size_t count) {
  const std::size_t at = bytes_.size();
  bytes_.resize(at + count);
  return std::span<std::uint8_t>(bytes_).subspan(at);
}

bool ByteReader::Take(std::size_t count, const std::uint8_t** at) {
  // Compares with what is left instead of adding to the position, so a huge count cannot overflow.
  if (Remaining() < count) return false;
  *at = data_.data() + pos_;
  pos_ += count;
  return true;
}

bool ByteReader::U8(std::uint8_t* value) {
  const std::uint8_t* at = nullptr;
  if (!Take(1, &at)) return false;
  *value = at[0];
  return true;
}

bool ByteReader::U16(std::uint16_t* value) {
  const std::uint8_t* at = nullptr;
  if (!Take(2, &at)) return false;
  *value = static_cast<std::uint16_t>(at[0] | (at[1] << 8));
  return true;
}

bool ByteReader::U32(std::uint32_t* value) {
  const std::uint8_t* at = nullptr;
  if (!Take(4, &at)) return false;
  *value = static_cast<std::uint32_t>(at[0]) | (static_cast<std::uint32_t>(at[1]) << 8) |
           (static_cast<std::uint32_t>(at[2]) << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
  return true;
}

bool ByteReader::U64(std::uint64_t* value) {
  std::uint32_t low = 0;
  std::uint32_t high = 0;
  // The second half can fail after the first has moved the position, as with five bytes left, so
  // the start is put back.
  const std::size_t before = pos_;
  if (!U32(&low) || !U32(&high)) {
    pos_ = before;
    return false;
  }
  *value = (static_cast<std::uint64_t>(high) << 32) | low;
  return true;
}

bool ByteReader::Text(std::u16string* text) {
  const std::size_t before = pos_;
  std::uint16_t count = 0;
  const std::uint8_t* at = nullptr;
  // The text is touched only once the count and all its units are known to be there. A count of 0
  // succeeds with an empty text.
  if (!U16(&count) || !Take(std::size_t{count} * 2, &at)) {
    pos_ = before;
    return false;
  }
  text->resize(count);
  for (std::size_t i = 0; i < count; ++i) (*text)[i] = static_cast<char16_t>(at[2 * i] | (at[2 * i + 1] << 8));
  return true;
}

}  // namespace dab::handset
