/*
 * Converts, compares, matches, parses and formats UTF-16 text without using the locale. Both
 * directions of UTF-8 conversion share one decoding step each, and the strict and lossy variants
 * differ only in what they do with bad input: give up, or put in U+FFFD. Name comparison, folding
 * and wildcards all go through the same upcase table, one code unit at a time, so they agree on
 * which names are equal. The functions keep no state between calls.
 */
#include "platform/base/text.h"

#include "platform/base/upcase_table.h"

#include <array>
#include <climits>
#include <cstdint>
#include <memory>

namespace dab::text {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Expects a valid code point; the callers have dealt with surrogates already. U+20AC takes the
// three-byte branch and gives E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

void AppendUtf16(std::u16string& out, char32_t cp) {
  if (cp < 0x10000) {
    out += static_cast<char16_t>(cp);
  } else {
    // U+1F600 leaves 0xF600: the upper ten bits, 0x3D, give D83D and the lower ten, 0x200, give
    // DE00.
    cp -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (cp >> 10));
    out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  }
}

// Walks UTF-16; `onBad` decides what an unpaired surrogate does (false = stop).
template <class OnBad>
bool Utf16ToUtf8(std::u16string_view text, std::string& out, OnBad onBad) {
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    // The bounds test comes before the look at the next unit, so a high surrogate at the end of
    // the text counts as unpaired.
    if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      char32_t cp = 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      AppendUtf8(out, cp);
      ++i;
    } else if (IsHighSurrogate(c) || IsLowSurrogate(c)) {
      // On a stop, out still holds the text converted so far; ToUtf8 drops it.
      if (!onBad(out)) return false;
    } else {
      AppendUtf8(out, c);
    }
  }
  return true;
}

// Decodes one UTF-8 sequence at `i`; returns false for an invalid one (i then moves by one byte).
bool DecodeUtf8(std::string_view s, std::size_t& i, char32_t& cp) {
  auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char b0 = byte(i);
  // The lead byte's top bits give the length; 0 marks a stray continuation byte or a lead byte of
  // F8 and above.
  std::size_t length = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || i + length > s.size()) {
    ++i;
    return false;
  }
  char32_t value = length == 1 ? b0 : length == 2 ? (b0 & 0x1F) : length == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  for (std::size_t k = 1; k < length; ++k) {
    unsigned char b = byte(i + k);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return false;
    }
    value = (value << 6) | (b & 0x3F);
  }
  // The smallest value each length may encode, indexed by length. C0 80 decodes to 0, below 0x80,
  // and is refused as overlong; surrogates and values above 10FFFF are refused too.
  static constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kMinimum[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    // Moves one byte, not the whole sequence, so the lossy conversion turns ED A0 80 into three
    // U+FFFD.
    ++i;
    return false;
  }
  i += length;
  cp = value;
  return true;
}

}  // namespace

std::optional<std::string> ToUtf8(std::u16string_view text) {
  std::string out;
  if (!Utf16ToUtf8(text, out, [](std::string&) { return false; })) return std::nullopt;
  return out;
}

std::string ToUtf8Lossy(std::u16string_view text) {
  std::string out;
  Utf16ToUtf8(text, out, [](std::string& o) {
    AppendUtf8(o, kReplacement);
    return true;
  });
  return out;
}

std::u16string FromUtf8(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    // DecodeUtf8 advances i on failure too, which is what ends this loop on bad input.
    AppendUtf16(out, DecodeUtf8(text, i, cp) ? cp : kReplacement);
  }
  return out;
}

std::optional<std::u16string> FromUtf8Strict(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp = 0;
    if (!DecodeUtf8(text, i, cp)) return std::nullopt;
    AppendUtf16(out, cp);
  }
  return out;
}

bool AsciiIEquals(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

bool AsciiIStartsWith(std::u16string_view text, std::u16string_view prefix) {
  return text.size() >= prefix.size() && AsciiIEquals(text.substr(0, prefix.size()), prefix);
}

std::u16string AsciiToLower(std::u16string_view text) {
  std::u16string out(text);
  for (auto& c : out) c = AsciiLower(c);
  return out;
}

char16_t FoldCase(char16_t c) { return detail::UpcaseTable()[c]; }

// Maps unit for unit, so the key has the same length as the name.
std::u16string FoldName(std::u16string_view text) {
  const auto& table = detail::UpcaseTable();
  std::u16string out(text);
  for (auto& c : out) c = table[c];
  return out;
}

bool MatchesWildcard(std::u16string_view pattern, std::u16string_view name) {
  const auto& table = detail::UpcaseTable();
  // Iterative, backtracking only to the last '*': linear in practice, never exponential.
  std::size_t p = 0, n = 0, star = std::u16string_view::npos, resume = 0;
  while (n < name.size()) {
    // Tested before the literal comparison, so that a '*' in the name cannot use up the pattern's
    // '*' as an ordinary unit.
    if (p < pattern.size() && pattern[p] == u'*') {
      star = p++;
      resume = n;
    } else if (p < pattern.size() && (pattern[p] == u'?' || table[pattern[p]] == table[name[n]])) {
      ++p;
      ++n;
    } else if (star != std::u16string_view::npos) {
      // Lets the last '*' take one more unit and retries after it. With "*ab" and "aab", 'b' fails
      // against the second 'a'; p returns to 1, n becomes 1, and "ab" then matches.
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == u'*') ++p;
  // The name is used up, so whatever is left of the pattern must be only '*'. An empty pattern
  // matches only an empty name.
  return p == pattern.size();
}

int NameICompare(std::u16string_view a, std::u16string_view b) {
  const auto& table = detail::UpcaseTable();
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    char16_t x = table[a[i]], y = table[b[i]];
    // Orders by the value of the folded unit, not by a language's alphabet; when one name is a
    // prefix of the other, the shorter comes first.
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool NameIEquals(std::u16string_view a, std::u16string_view b) {
  return a.size() == b.size() && NameICompare(a, b) == 0;
}

long ParseLeadingDecimal(std::u16string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  // Accumulate in unsigned 32-bit arithmetic: a Windows long is 32 bits and wraps.
  std::uint32_t value = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
    value = value * 10u + static_cast<std::uint32_t>(text[i] - u'0');
  // Negates modulo 2^32: "-5" becomes 0xFFFFFFFB, which the cast below reads as -5.
  if (negative) value = 0u - value;
  // The 32-bit cast matters where long has 64 bits: "4294967295" gives -1 there as well.
  return static_cast<long>(static_cast<std::int32_t>(value));
}

std::u16string FormatDecimal(long long value, int width) {
  const bool negative = value < 0;
  // Negating in unsigned arithmetic keeps the smallest long long from overflowing.
  unsigned long long magnitude = negative ? 0ull - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
  std::u16string digits = FormatUnsigned(magnitude);
  // The width counts digits without the sign: -5 with width 3 gives "-005".
  if (static_cast<int>(digits.size()) < width) digits.insert(0, static_cast<std::size_t>(width) - digits.size(), u'0');
  if (negative) digits.insert(digits.begin(), u'-');
  return digits;
}

std::u16string FormatUnsigned(unsigned long long value) {
  std::u16string digits;
  // Runs at least once, so 0 gives "0" and not an empty text.
  do {
    digits.insert(digits.begin(), static_cast<char16_t>(u'0' + value % 10));
    value /= 10;
  } while (value != 0);
  return digits;
}

// Tests the limit before reading, so a full buffer without a NUL is not read past its end.
std::size_t BoundedLength(const char16_t* text, std::size_t limit) {
  if (!text) return 0;
  std::size_t n = 0;
  while (n < limit && text[n] != 0) ++n;
  return n;
}

bool CopyToBuffer(char16_t* buffer, std::size_t capacity, std::u16string_view text) {
  // With no room even for the NUL nothing is written, and only an empty text counts as having
  // fitted.
  if (capacity == 0) return text.empty();
  // Keeps one unit for the NUL: "abcdef" into a capacity of 4 stores "abc" and returns false.
  const std::size_t n = text.size() < capacity ? text.size() : capacity - 1;
  for (std::size_t i = 0; i < n; ++i) buffer[i] = text[i];
  buffer[n] = 0;
  return n == text.size();
}

std::uint64_t Digest64(std::u16string_view text) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (char16_t unit : text) {
    hash ^= static_cast<std::uint64_t>(unit);
    hash *= 0x100000001b3ull;
  }
  // Multiplication carries changes only towards higher bits; these shifts bring them back down to
  // the lower ones.
  hash ^= hash >> 33;
  hash *= 0xff51afd7ed558ccdull;
  hash ^= hash >> 33;
  return hash;
}

}  // namespace dab::text
