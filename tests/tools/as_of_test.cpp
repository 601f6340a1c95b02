// The backup as of a moment: which copy of a file was current when, by the runs that fetched and
// removed them, and the moments a person may give.

#include <gtest/gtest.h>

#include <cstdlib>

#include "tools/as_of.h"

namespace dab::tools {
namespace {

using catalogue::CatalogueRecord;

constexpr double kDay = 1.0;
constexpr double kHour = 1.0 / 24;

// Turns an OLE date (days) into a FILETIME (100-ns ticks since 1601). 25569 is the OLE day of
// 1970-01-01, so 25570.0 gives one day, 864,000,000,000 ticks, past the Unix epoch. The sum is a
// double, which at this size steps by 16 ticks; the tests work in hours, where that does not
// matter.
FILETIME At(double oleDate) {
  const double ticks = (oleDate - 25569.0) * 86400.0 * 1e7 + static_cast<double>(time::kUnixEpochTicks);
  return time::FromTicks(static_cast<std::uint64_t>(ticks));
}

// The records share one folder and drive, so name and level tell them apart. The size serves as a
// tag by which the tests recognise a copy.
CatalogueRecord Copy(const char16_t* name, std::int16_t level, double date, LONG size) {
  CatalogueRecord record;
  record.filename = name;
  record.filePath = u"Documents";
  record.driveLetter = u'C';
  record.archiveLevel = level;
  record.fileDate = date;
  record.fileSize = size;
  return record;
}

// Makes a run that lasted the hour before `end`. listsPaths is set even when no paths are given; a
// test of runs without paths has to clear it.
RunRecord LoggedRun(double end, std::vector<std::string> copied, std::vector<std::string> removed = {}) {
  RunRecord run;
  run.start = At(end - kHour);
  run.end = At(end);
  run.copied = std::move(copied);
  run.removed = std::move(removed);
  run.listsPaths = true;
  return run;
}

// Keeps the order of the state, so the comparisons check order as well as content.
std::vector<LONG> Sizes(const std::vector<const CatalogueRecord*>& state) {
  std::vector<LONG> sizes;
  for (const CatalogueRecord* record : state) sizes.push_back(record->fileSize);
  return sizes;
}

TEST(CopiesAsOf, TakesTheCopyTheRunsHadFetchedAndNotYetRemoved) {
  const double day0 = 46000.0;
  // a.txt: three versions, all with times from long before (copied onto the handset so); the
  // runs name what they fetched. b.txt left the handset at the third run.
  const std::vector<CatalogueRecord> records = {
      Copy(u"a.txt", 2, day0 - 300, 1), Copy(u"a.txt", 1, day0 - 200, 2), Copy(u"a.txt", 0, day0 - 100, 3),
      Copy(u"b.txt", 1, day0 - 300, 10)};
  // a.txt is fetched by three runs and has three copies, so levels 2, 1 and 0 belong to the first,
  // second and third run. The second run spells the path in capitals and must still count.
  const std::vector<RunRecord> runs = {LoggedRun(day0, {"C:\\Documents\\a.txt", "C:\\Documents\\b.txt"}),
                                       LoggedRun(day0 + kDay, {"C:\\DOCUMENTS\\A.TXT"}),
                                       LoggedRun(day0 + 2 * kDay, {"C:\\Documents\\a.txt"}, {"C:\\Documents\\b.txt"})};
  EXPECT_EQ(Sizes(CopiesAsOf(records, runs, day0 - kHour)), (std::vector<LONG>{}));
  EXPECT_EQ(Sizes(CopiesAsOf(records, runs, day0 + kHour)), (std::vector<LONG>{1, 10}));
  EXPECT_EQ(Sizes(CopiesAsOf(records, runs, day0 + kDay + kHour)), (std::vector<LONG>{2, 10}));
  EXPECT_EQ(Sizes(CopiesAsOf(records, runs, day0 + 3 * kDay)), (std::vector<LONG>{3}));

  // The earlier state goes first: in a changed pair `first` is the old copy (size 1) and `second`
  // the current one (size 3).
  const StateDiff diff = DiffStates(CopiesAsOf(records, runs, day0 + kHour), CurrentCopies(records));
  EXPECT_TRUE(diff.added.empty());
  ASSERT_EQ(diff.changed.size(), 1u);
  EXPECT_EQ(diff.changed[0].first->fileSize, 1);
  EXPECT_EQ(diff.changed[0].second->fileSize, 3);
  ASSERT_EQ(diff.removed.size(), 1u);
  EXPECT_EQ(diff.removed[0]->filename, u"b.txt");
}

// The newer copy is dated an hour after the first run. Two hours after that run the date has
// passed but no run has fetched the file, so size 1 is still current; at the very end of the
// second run it becomes size 2.
TEST(CopiesAsOf, RunsThatNameNoPathsGoByTheCopiesDates) {
  const double day0 = 46000.0;
  const std::vector<CatalogueRecord> records = {Copy(u"a.txt", 1, day0 - kHour, 1), Copy(u"a.txt", 0, day0 + kHour, 2)};
  std::vector<RunRecord> runs = {LoggedRun(day0, {}), LoggedRun(day0 + kDay, {})};
  for (RunRecord& run : runs) run.listsPaths = false;
  EXPECT_EQ(Sizes(CopiesAsOf(records, runs, day0 + 2 * kHour)), (std::vector<LONG>{1}));
  EXPECT_EQ(Sizes(CopiesAsOf(records, runs, day0 + kDay)), (std::vector<LONG>{2}));
  // Without a run log, the dates alone.
  EXPECT_EQ(Sizes(CopiesAsOf(records, {}, day0)), (std::vector<LONG>{1}));
}

TEST(ParseMoment, DatesAndTimesAPersonGives) {
  // Day 46386 is 2026-12-30, and 14:05:30 is 50730 of the day's 86400 seconds.
  const std::optional<double> utc = ParseMoment("2026-12-30T14:05:30Z");
  ASSERT_TRUE(utc);
  EXPECT_NEAR(*utc, 46386.0 + (14 * 3600 + 5 * 60 + 30) / 86400.0, 1e-9);
  EXPECT_NEAR(*ParseMoment("2026-12-30 14:05Z"), 46386.0 + (14 * 3600 + 5 * 60) / 86400.0, 1e-9);
  EXPECT_NEAR(*ParseMoment("2026-12-30Z"), 46386.0 + (86400 - 1) / 86400.0, 1e-9);  // the end of the day
  // The value depends on the time zone of the machine, so the test asks merely that the text is
  // accepted.
  ASSERT_TRUE(ParseMoment("2026-12-30 14:05"));  // local time
  // Among the refused forms are an hour without minutes, month 13, day 32, hour 24, a wrong
  // separator, trailing text and the day written first.
  for (const char* bad : {"", "yesterday", "2026-12-30 14", "2026-13-01", "2026-12-32", "2026-12-30 24:00",
                          "2026-12-30x14:05", "2026-12-30 14:05:30 junk", "30.12.2026"})
    EXPECT_FALSE(ParseMoment(bad)) << bad;
}

}  // namespace
}  // namespace dab::tools
