/*
 * Pins down the text helpers: conversion between UTF-8 and UTF-16 in strict and lossy forms, two
 * rules for comparing without case, decimal parsing and formatting, and copies into fixed buffers.
 * The tests share no state.
 */
#include "platform/base/text.h"

#include <gtest/gtest.h>

namespace dab::text {
namespace {

TEST(Utf8Conversion, RoundTripsEveryPlane) {
  // The characters take one, two, three, four and one bytes in UTF-8, and the fourth is a
  // surrogate pair in UTF-16.
  const std::u16string text = u"a\u00e9\u4e2d\U0001F600z";
  auto utf8 = ToUtf8(text);
  ASSERT_TRUE(utf8);
  EXPECT_EQ(*utf8, "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80z");
  EXPECT_EQ(FromUtf8(*utf8), text);
}

TEST(Utf8Conversion, RefusesUnpairedSurrogates) {
  EXPECT_FALSE(ToUtf8(std::u16string(1, char16_t(0xD800))));
  EXPECT_FALSE(ToUtf8(u"x" + std::u16string(1, char16_t(0xDC00))));
  // EF BF BD is U+FFFD, the replacement character, in UTF-8.
  EXPECT_EQ(ToUtf8Lossy(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

TEST(Utf8Conversion, InvalidBytesBecomeReplacementOrAreRefused) {
  // The literal is split because b is a hex digit and would otherwise be read as part of the
  // escape.
  EXPECT_EQ(FromUtf8("a\xFF" "b"), u"a\uFFFDb");
  EXPECT_EQ(FromUtf8("\xC0\x80"), u"\uFFFD\uFFFD");  // overlong NUL
  EXPECT_FALSE(FromUtf8Strict("a\xFF"));
  EXPECT_FALSE(FromUtf8Strict("\xED\xA0\x80"));  // encoded surrogate
  EXPECT_EQ(FromUtf8Strict("ok"), std::u16string(u"ok"));
}

TEST(CaseRules, AsciiRuleFoldsOnlyAToZ) {
  EXPECT_TRUE(AsciiIEquals(u"Internal", u"INTERNAL"));
  EXPECT_FALSE(AsciiIEquals(u"\u00e9", u"\u00c9"));
  EXPECT_TRUE(AsciiIStartsWith(u"C:\\System\\x", u"c:\\system"));
}

TEST(CaseRules, NameRuleFoldsBeyondAscii) {
  EXPECT_TRUE(NameIEquals(u"Documents", u"DOCUMENTS"));
  EXPECT_TRUE(NameIEquals(u"\u00e9t\u00e9", u"\u00c9T\u00c9"));
  EXPECT_TRUE(NameIEquals(u"\u03b1\u03b2", u"\u0391\u0392"));
  EXPECT_FALSE(NameIEquals(u"a", u"ab"));
  EXPECT_LT(NameICompare(u"abc", u"ABD"), 0);
  EXPECT_EQ(FoldName(u"Ab\u00e9"), u"AB\u00c9");
}

TEST(ParseLeadingDecimal, FollowsAtoi) {
  // 4294967297 is 2^32 + 1 and yields 1, so the result wraps to 32 bits. In "- 1" the space after
  // the sign ends the number before a digit is seen, which gives 0.
  struct Case {
    std::u16string text;
    long value;
  } cases[] = {{u"3", 3},       {u"12abc", 12},        {u"abc", 0},   {u"", 0},
               {u"  -7", -7},   {u"+5", 5},            {u"0", 0},     {u"4294967297", 1},
               {u"\t42x", 42},  {u"- 1", 0}};
  for (const auto& c : cases) EXPECT_EQ(ParseLeadingDecimal(c.text), c.value) << ToUtf8Lossy(c.text);
}

TEST(FormatDecimal, PadsLikePrintf) {
  EXPECT_EQ(FormatDecimal(7, 3), u"007");
  EXPECT_EQ(FormatDecimal(1234, 3), u"1234");
  EXPECT_EQ(FormatDecimal(-5, 0), u"-5");
  EXPECT_EQ(FormatUnsigned(4294967295ull), u"4294967295");
}

TEST(FixedBuffers, CopyTruncatesAndTerminates) {
  // Four units hold three characters and the terminator, so "abcd" is cut to "abc" and the result
  // is false.
  char16_t buffer[4];
  EXPECT_TRUE(CopyToBuffer(buffer, 4, u"abc"));
  EXPECT_EQ(std::u16string(buffer), u"abc");
  EXPECT_FALSE(CopyToBuffer(buffer, 4, u"abcd"));
  EXPECT_EQ(std::u16string(buffer), u"abc");
  EXPECT_EQ(BoundedLength(u"abcdef", 3), 3u);
  EXPECT_EQ(BoundedLength(nullptr, 3), 0u);
}

}  // namespace
}  // namespace dab::text
