#include "engine/protocol/payload_cursor.h"

#include "engine/protocol/inflating_window.h"

namespace dab::engine {

PayloadCursor::PayloadCursor(InflatingWindow& window, std::size_t& position)
    : window_(&window), length_(window.Length()), position_(position) {}

const BYTE* PayloadCursor::Take(std::size_t count) {
  if (count > Remaining()) throw ReplyEndedEarly();
  if (window_) {
    const BYTE* at = nullptr;
    if (!window_->Hold(position_, count, &at)) throw ReplyEndedEarly();
    position_ += count;
    return at;
  }
  const BYTE* at = bytes_.data() + position_;
  position_ += count;
  return at;
}

BYTE PayloadCursor::ReadByte() { return *Take(1); }

WORD PayloadCursor::ReadWord() {
  const BYTE* p = Take(2);
  return static_cast<WORD>(p[0] | (p[1] << 8));
}

DWORD PayloadCursor::ReadDword() {
  const BYTE* p = Take(4);
  return static_cast<DWORD>(p[0]) | (static_cast<DWORD>(p[1]) << 8) | (static_cast<DWORD>(p[2]) << 16) |
         (static_cast<DWORD>(p[3]) << 24);
}

std::uint64_t PayloadCursor::ReadQword() {
  // Separate statements fix the order: the low half comes first.
  std::uint64_t low = ReadDword();
  std::uint64_t high = ReadDword();
  return low | (high << 32);
}

std::u16string PayloadCursor::ReadText() {
  std::size_t units = ReadWord();
  // If the units are cut short, the count stays consumed.
  const BYTE* p = Take(units * 2);
  std::u16string text(units, u'\0');
  for (std::size_t i = 0; i < units; ++i) text[i] = static_cast<char16_t>(p[2 * i] | (p[2 * i + 1] << 8));
  return text;
}

void PayloadCursor::SkipText() { Take(std::size_t{ReadWord()} * 2); }

std::span<const BYTE> PayloadCursor::ReadBytes(std::size_t count) { return {Take(count), count}; }

void PayloadCursor::Skip(std::size_t count) { Take(count); }

}  // namespace dab::engine
