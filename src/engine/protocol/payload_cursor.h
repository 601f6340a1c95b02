#pragma once
// A forward cursor over a reply's payload. Every read checks that the bytes it asks for lie
// before the end; a read past the end throws ReplyEndedEarly, which the caller turns into
// error 38 (the handset's reply ended early).

#include <cstddef>
#include <cstdint>
#include <exception>
#include <span>
#include <string>

#include "platform/base/win_types.h"

namespace dab::engine {

class InflatingWindow;

class ReplyEndedEarly : public std::exception {
 public:
  const char* what() const noexcept override { return "the handset's reply ended early"; }
  static constexpr DWORD kCode = ERROR_HANDLE_EOF;  // 38
};

class PayloadCursor {
 public:
  // Reads `bytes` from `position` on, and keeps `position` up to date, so that a parse can be
  // taken up again where an earlier one stopped.
  PayloadCursor(std::span<const BYTE> bytes, std::size_t& position) : bytes_(bytes), position_(position) {}
  // The same over a payload inflated as it is read.
  PayloadCursor(InflatingWindow& window, std::size_t& position);

  BYTE ReadByte();
  WORD ReadWord();
  DWORD ReadDword();
  std::uint64_t ReadQword();
  // A text: a 16-bit count of UTF-16 units, then the units.
  std::u16string ReadText();
  void SkipText();
  // The next `count` bytes, valid while the payload lives (over a window: until the next read).
  std::span<const BYTE> ReadBytes(std::size_t count);
  void Skip(std::size_t count);

  bool AtEnd() const { return position_ >= length_; }
  std::size_t Remaining() const { return AtEnd() ? 0 : length_ - position_; }
  std::size_t Position() const { return position_; }

 private:
  const BYTE* Take(std::size_t count);

  std::span<const BYTE> bytes_;
  InflatingWindow* window_ = nullptr;
  std::size_t length_ = bytes_.size();
  std::size_t& position_;
};

}  // namespace dab::engine
