/*
 * Checks how the text of the fault setting becomes a plan, and how the plan answers when asked
 * about a path, a drive or a reply number. Well-formed text is parsed once and then queried;
 * malformed text must give no plan but an error that names the setting.
 */
#include "handset/fault_plan.h"

#include <gtest/gtest.h>

namespace dab::handset {
namespace {

TEST(FaultPlan, ParsesTheEnvironmentSyntax) {
  std::string error;
  // Items are separated by semicolons or line breaks, and blanks around them are dropped.
  auto plan = ParseFaultPlan(
      "refuse=-21:C:\\Documents\\Secret.doc; listing=-18:D\n"
      "truncate=120@3;corrupt@4;disconnect-after=5;"
      "copy-fail=5:C:\\pc\\x.txt;delete-fail=32:D:\\y;delay-ms=7;"
      "entry=C:\\Documents|..%5C..%5Cescape%00.txt|file|12|Text;entry=C:\\|%uD800|folder",
      &error);
  ASSERT_TRUE(plan) << error;
  HandsetPath secret;
  ASSERT_EQ(ParseHandsetPath(u"c:\\documents\\SECRET.DOC", &secret), PathProblem::kNone);
  EXPECT_EQ(plan->FileRefusal(secret), HandsetStatus{-21});
  EXPECT_EQ(plan->ListingRefusal(u'd'), HandsetStatus{-18});
  EXPECT_FALSE(plan->ListingRefusal(u'C'));
  EXPECT_TRUE(plan->TruncatesReply(3));
  EXPECT_FALSE(plan->TruncatesReply(2));
  EXPECT_EQ(plan->truncateAt, 120u);
  EXPECT_TRUE(plan->CorruptsReply(4));
  EXPECT_FALSE(plan->CorruptsReply(3));
  EXPECT_EQ(plan->disconnectAfter, 5u);
  // The copy fault names the target here, so either side of a copy can match, whatever its case.
  EXPECT_EQ(plan->CopyFailure(u"Z:\\other", u"c:\\PC\\X.TXT"), 5u);
  EXPECT_EQ(plan->DeleteFailure(u"D:\\Y"), 32u);
  // A fault covers exactly the path it names, not what lies below it.
  EXPECT_FALSE(plan->DeleteFailure(u"D:\\Y\\z"));
  EXPECT_EQ(plan->replyDelay.count(), 7);
  ASSERT_EQ(plan->extraEntries.size(), 2u);
  // %5C becomes a backslash and %00 a NUL, giving 2+1+2+1+6+1+4 = 17 units; the length is spelled
  // out because of the NUL.
  EXPECT_EQ(plan->extraEntries[0].name, std::u16string(u"..\\..\\escape\0.txt", 17));
  EXPECT_EQ(plan->extraEntries[0].size, 12u);
  EXPECT_EQ(plan->extraEntries[0].type, u"Text");
  // Half of a surrogate pair is kept as a single unit, not replaced or refused.
  EXPECT_EQ(plan->extraEntries[1].name, std::u16string(1, char16_t{0xD800}));
  EXPECT_TRUE(plan->extraEntries[1].isFolder);
  EXPECT_EQ(plan->extraEntries[1].attributes, 0x10u);
}

TEST(FaultPlan, TruncateAndCorruptWithoutARequestNumberApplyToEveryReply) {
  auto plan = ParseFaultPlan("truncate=7;corrupt", nullptr);
  ASSERT_TRUE(plan);
  EXPECT_TRUE(plan->TruncatesReply(1));
  EXPECT_TRUE(plan->TruncatesReply(99));
  EXPECT_TRUE(plan->CorruptsReply(1));
  // Blank text is a valid plan without faults, not an error.
  auto empty = ParseFaultPlan("  ", nullptr);
  ASSERT_TRUE(empty);
  EXPECT_FALSE(empty->TruncatesReply(1));
}

TEST(FaultPlan, RefusesMalformedItemsWithTheReason) {
  // Each text breaks one rule: a status that is missing, zero or out of range, a drive of two
  // letters, request number 0 (they count from 1), a bad escape, or an unknown item.
  for (const char* text : {"refuse=C:\\a", "refuse=0:C:\\a", "refuse=-200:C:\\a", "listing=-18:DD", "truncate=x",
                           "truncate=5@0", "corrupt@", "disconnect-after=-1", "copy-fail=0:C:\\a", "delay-ms=soon",
                           "entry=C:\\", "entry=C:\\|%zz", "entry=C:\\|a|pipe", "explode=1"}) {
    std::string error;
    EXPECT_FALSE(ParseFaultPlan(text, &error)) << text;
    EXPECT_NE(error.find("DABACKUP_HANDSET_FAULTS"), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace dab::handset
