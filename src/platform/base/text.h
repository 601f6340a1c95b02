#pragma once
// UTF-16 text helpers: conversion to and from UTF-8, the two case rules the system uses, and the
// C-library number conversions it relies on.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dab::text {

// UTF-16 to UTF-8. Nothing when the text holds an unpaired surrogate (it is not valid UTF-16).
std::optional<std::string> ToUtf8(std::u16string_view text);
// UTF-16 to UTF-8 for messages: an unpaired surrogate becomes U+FFFD.
std::string ToUtf8Lossy(std::u16string_view text);
// UTF-8 to UTF-16; an invalid byte sequence becomes U+FFFD.
std::u16string FromUtf8(std::string_view text);
// Nothing when the bytes are not valid UTF-8.
std::optional<std::u16string> FromUtf8Strict(std::string_view text);

// ASCII case rule: only A to Z and a to z are folded.
constexpr char16_t AsciiLower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }
constexpr char16_t AsciiUpper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }
bool AsciiIEquals(std::u16string_view a, std::u16string_view b);
bool AsciiIStartsWith(std::u16string_view text, std::u16string_view prefix);
std::u16string AsciiToLower(std::u16string_view text);

// Name rule (file names, registry keys, catalogue texts): full case-insensitive comparison, as
// Windows compares names: each code unit is compared by its simple upper-case mapping.
char16_t FoldCase(char16_t c);
std::u16string FoldName(std::u16string_view text);  // the key under which names are compared
bool NameIEquals(std::u16string_view a, std::u16string_view b);
int NameICompare(std::u16string_view a, std::u16string_view b);  // <0, 0, >0
// Wildcards in one name: '*' any run of code units, '?' exactly one, every other unit compared
// by the name rule. The one matcher of every pattern a person gives (restore, exclusions) and of
// FindFirstFile.
bool MatchesWildcard(std::u16string_view pattern, std::u16string_view name);

// C atoi semantics: optional leading white space, an optional sign, then the leading decimal
// digits; 0 when there are none. Out-of-range values wrap as a 32-bit long does on Windows.
long ParseLeadingDecimal(std::u16string_view text);

// printf("%0*ld")-style: `value` in decimal, zero-padded to at least `width` digits.
std::u16string FormatDecimal(long long value, int width = 0);
std::u16string FormatUnsigned(unsigned long long value);

// ASCII literal or std::string to UTF-16 (for texts that are known to be ASCII or UTF-8).
inline std::u16string U16(std::string_view utf8) { return FromUtf8(utf8); }

// The length of a NUL-terminated UTF-16 text, reading at most `limit` units.
std::size_t BoundedLength(const char16_t* text, std::size_t limit);
// Copies `text` into a fixed buffer of `capacity` units, always NUL-terminated (truncating).
// Returns false when it had to truncate.
bool CopyToBuffer(char16_t* buffer, std::size_t capacity, std::u16string_view text);

// A 64-bit digest of `text` (FNV-1a over its UTF-16 units, then a final mix so that texts that
// differ only in their last units spread over every bit), for keeping many texts apart in little
// memory. Two of n texts share one with a chance of about n^2 / 2^65. Never stored: it may change.
std::uint64_t Digest64(std::u16string_view text);

}  // namespace dab::text
