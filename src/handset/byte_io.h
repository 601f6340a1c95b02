#pragma once
// Little-endian byte writing and bounded reading for the handset protocol. Texts travel as a
// 16-bit count of UTF-16 units followed by the units, without a terminator.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace dab::handset {

using Bytes = std::vector<std::uint8_t>;

// Bytes in blocks, in order: a long payload written without one buffer of its whole length.
using Blocks = std::deque<Bytes>;

class ByteWriter {
 public:
  void U8(std::uint8_t value) { bytes_.push_back(value); }
  void U16(std::uint16_t value);
  void U32(std::uint32_t value);
  void U64(std::uint64_t value);
  // A counted text; the caller keeps it within 65,535 units.
  void Text(std::u16string_view text);
  void Raw(std::span<const std::uint8_t> data);
  // `count` more bytes (zeros until the caller fills them in).
  std::span<std::uint8_t> Extend(std::size_t count);
  void Reserve(std::size_t count) { bytes_.reserve(count); }

  std::size_t Size() const { return bytes_.size(); }
  const Bytes& View() const { return bytes_; }
  Bytes Take() { return std::move(bytes_); }

 private:
  Bytes bytes_;
};

// Every read checks that the bytes lie before the end; a failed read moves nothing.
class ByteReader {
 public:
  explicit ByteReader(std::span<const std::uint8_t> data) : data_(data) {}

  bool U8(std::uint8_t* value);
  bool U16(std::uint16_t* value);
  bool U32(std::uint32_t* value);
  bool U64(std::uint64_t* value);
  bool Text(std::u16string* text);

  std::size_t Remaining() const { return data_.size() - pos_; }
  bool AtEnd() const { return pos_ == data_.size(); }

 private:
  bool Take(std::size_t count, const std::uint8_t** at);

  std::span<const std::uint8_t> data_;
  std::size_t pos_ = 0;
};

}  // namespace dab::handset
