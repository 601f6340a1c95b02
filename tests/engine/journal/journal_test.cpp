// The recovery journal: its registry layout, the first-free-index writer and the replay that
// keeps refused entries.

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "engine/core/engine_state.h"
#include "engine/journal/recovery_journal.h"
#include "engine/settings/settings.h"
#include "engine/fixtures/fake_catalogue.h"
#include "platform/files/pc_files.h"
#include "platform/registry/registry.h"
#include "test_support/temp_home.h"

namespace dab::engine {
namespace {

using test::CatalogueCall;
using test::FakeCatalogue;

// The tests write entries under one device name, replay them against a fake catalogue, and then
// check the calls it received and the entries still readable. JournalTest supplies the journal,
// the catalogue and a temporary home in which PcFile makes real copies. A test steers the replay
// with the catalogue's `refuse`, which turns chosen calls down, and `state`, which tells how a
// record compares with its copy. Refused calls are logged in `calls` too, so a count there means
// attempts, not successes.
constexpr char16_t kDevice[] = u"Phone";

// Queries twice: first without a buffer to learn the length in bytes, then to fill a vector of
// that size. An empty value gives an empty vector. The checks are EXPECT because gtest's ASSERT
// macros cannot be used in a function that returns a value.
std::vector<BYTE> RawValue(std::u16string_view key, std::u16string_view name, DWORD* type) {
  reg::UniqueKey k;
  EXPECT_EQ(reg::RegOpenKeyEx(reg::HKEY_CURRENT_USER, key, k.Put()), ERROR_SUCCESS);
  DWORD length = 0;
  EXPECT_EQ(reg::RegQueryValueEx(k.Get(), name, type, nullptr, &length), ERROR_SUCCESS);
  std::vector<BYTE> data(length);
  EXPECT_EQ(reg::RegQueryValueEx(k.Get(), name, type, data.data(), &length), ERROR_SUCCESS);
  return data;
}

// The order follows RecoveryEntry: the PC path comes before the old one, so a move is written as
// new path, then old path.
RecoveryEntry Entry(DWORD action, std::u16string pc, std::u16string old = {}, std::u16string epoc = {},
                    std::u16string type = {}) {
  return {action, std::move(pc), std::move(old), std::move(epoc), std::move(type)};
}

// Reads from index 0 up to the first index without an entry. A gap hides whatever follows it, so a
// full list also proves that the numbering starts at 0 and has no holes.
std::vector<std::u16string> KeptPaths(const RecoveryJournal& journal) {
  std::vector<std::u16string> kept;
  RecoveryEntry entry;
  for (LONG i = 0; journal.ReadRecoveryEntry(i, &entry); ++i) kept.push_back(entry.pcPath);
  return kept;
}

// Looks at the key itself, whatever its values say. Failure to open for whatever reason counts as
// absent.
bool KeyExists(std::u16string_view path) {
  reg::UniqueKey k;
  return reg::RegOpenKeyEx(reg::HKEY_CURRENT_USER, path, k.Put()) == ERROR_SUCCESS;
}

class JournalTest : public ::testing::Test {
 protected:
  JournalTest() { catalogue_.state = RecordState::kMatchesCopy; }  // the records are there
  // A PC file that is there.
  std::u16string PcFile(const std::string& name) {
    // Exactly four bytes with no newline, as the checksum tests add up these letters. The
    // temporary stream closes at the end of the statement, so the content is on disk before the
    // path is handed out.
    std::ofstream(home_.root() / name) << "copy";
    return files::HostToPcPath(home_.root() / name);
  }

  // Declared first, so it is constructed before the journal and the catalogue and destroyed after
  // them.
  test::TempHome home_;
  RecoveryJournal journal_{kDevice};
  FakeCatalogue catalogue_;
};

TEST_F(JournalTest, EntryIsStoredWithTheDocumentedLayout) {
  journal_.WriteRecoveryEntry(12, Entry(kRecoveryMoveRecord, u"D:\\Data\\Archive1\\Internal\\a.doc",
                                        u"D:\\Data\\Backup\\Internal\\a.doc"));
  // Index 12 is padded to three digits in the key name: Recovery012.
  const std::u16string key = u"SOFTWARE\\Corvanta\\B417PhoneDock\\EPOCDevices\\Phone\\EngineSettings\\Backup\\Recovery012";
  DWORD type = 0;
  // The action is a DWORD stored low byte first, so a move, 2, reads as 2, 0, 0, 0.
  EXPECT_EQ(RawValue(key, u"Action", &type), (std::vector<BYTE>{2, 0, 0, 0}));
  EXPECT_EQ(type, reg::REG_DWORD);
  std::vector<BYTE> pc = RawValue(key, u"PCPath", &type);
  EXPECT_EQ(type, reg::REG_SZ);
  // Lengths are in bytes, two for each UTF-16 unit: this path of 31 units takes 62, where a
  // terminator would make it 64.
  EXPECT_EQ(pc.size(), 2 * std::u16string_view(u"D:\\Data\\Archive1\\Internal\\a.doc").size()) << "no terminator";
  EXPECT_EQ(pc[0], 'D');
  EXPECT_EQ(pc[1], 0);
  EXPECT_TRUE(RawValue(key, u"EPOCPath", &type).empty()) << "a text not supplied is an empty value";
  EXPECT_EQ(type, reg::REG_SZ);
}

TEST_F(JournalTest, LongestPathReadsBackWhole) {
  // 3 units of drive and 256 of name make 259, the most that fits a 260-unit path buffer with its
  // terminator. The value is stored without one, so a reader that cut off a last unit would show
  // here.
  const std::u16string pc = u"D:\\" + std::u16string(256, u'x');
  ASSERT_EQ(pc.size(), 259u);
  journal_.WriteRecoveryEntry(0, Entry(kRecoveryAddRecord, pc, {}, u"c:\\x", u"EPOC32.OpenFolder"));
  RecoveryEntry read;
  ASSERT_TRUE(journal_.ReadRecoveryEntry(0, &read));
  EXPECT_EQ(read.action, kRecoveryAddRecord);
  EXPECT_EQ(read.pcPath, pc);
  EXPECT_EQ(read.oldPcPath, u"");
  EXPECT_EQ(read.epocPath, u"c:\\x");
  EXPECT_EQ(read.fileType, u"EPOC32.OpenFolder");
}

TEST_F(JournalTest, AbsentOrNeutralisedEntryIsNoEntry) {
  EXPECT_FALSE(journal_.ReadRecoveryEntry(0, nullptr));
  // This key exists, yet its action makes it read as no entry. A null entry pointer only asks
  // whether there is one.
  journal_.WriteRecoveryEntry(0, Entry(kRecoveryNone, u"x"));
  EXPECT_FALSE(journal_.ReadRecoveryEntry(0, nullptr));
}

// Append returns the index it used, counting from 0.
TEST_F(JournalTest, WriterAppendsAtTheFirstFreeIndex) {
  EXPECT_EQ(journal_.AppendRecoveryEntry(Entry(kRecoveryRemoveRecord, u"a")), 0);
  EXPECT_EQ(journal_.AppendRecoveryEntry(Entry(kRecoveryRemoveRecord, u"b")), 1);
  EXPECT_EQ(journal_.AppendRecoveryEntry(Entry(kRecoveryRemoveRecord, u"c")), 2);
  EXPECT_EQ(KeptPaths(journal_), (std::vector<std::u16string>{u"a", u"b", u"c"}));
}

TEST_F(JournalTest, ReplayAppliesInIndexOrderAndDeletesAppliedEntries) {
  const std::u16string p1 = PcFile("P1");
  journal_.AppendRecoveryEntry(Entry(kRecoveryAddRecord, p1, {}, u"c:\\a", u"T"));
  journal_.AppendRecoveryEntry(Entry(kRecoveryMoveRecord, u"NEW", u"OLD"));
  // An action the replay does not know causes no catalogue call, and its entry is still deleted
  // rather than blocking those after it.
  journal_.AppendRecoveryEntry(Entry(7, u"ignored"));
  journal_.AppendRecoveryEntry(Entry(kRecoveryRemoveRecord, u"P3"));
  journal_.ReplayRecoveryJournal(catalogue_);

  // The move entry holds the new path first, but the catalogue is called with the old path first.
  EXPECT_EQ(catalogue_.calls,
            (std::vector<CatalogueCall>{{"add", p1, u"c:\\a", u"T", -1, u"Unknown Version"},
                                        {"move", u"OLD", u"NEW"},
                                        {"remove", u"P3"}}));
  EXPECT_TRUE(KeptPaths(journal_).empty());
  const std::u16string backup = BackupSettingsKeyPath(kDevice);
  // The keys must be gone, not merely neutralised: KeptPaths could not tell the two apart.
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(KeyExists(backup + u"\\" + RecoveryKeyName(i))) << i;
}

TEST_F(JournalTest, RefusedEntriesAreKeptAndRenumberedWithoutGaps) {
  for (const char16_t* p : {u"ok1", u"no1", u"ok2", u"ok3", u"no2", u"no3"}) {
    journal_.AppendRecoveryEntry(Entry(kRecoveryRemoveRecord, p));
  }
  // Refuses by path, so entries 1, 4 and 5 fail while 0, 2 and 3 succeed.
  catalogue_.refuse = [](const CatalogueCall& c) { return c.path.starts_with(u"no"); };
  journal_.ReplayRecoveryJournal(catalogue_);

  // A refusal does not end the replay: all six are attempted, and the three refused move down to
  // indexes 0, 1 and 2.
  EXPECT_EQ(catalogue_.calls.size(), 6u);
  EXPECT_EQ(KeptPaths(journal_), (std::vector<std::u16string>{u"no1", u"no2", u"no3"}));
  // Nothing may be left behind at the old, higher indexes, or it would be replayed a second time.
  EXPECT_FALSE(journal_.ReadRecoveryEntry(3, nullptr));

  // A later writer lands after them, and the next replay applies all four once accepted.
  EXPECT_EQ(journal_.AppendRecoveryEntry(Entry(kRecoveryRemoveRecord, u"later")), 3);
  catalogue_.calls.clear();
  catalogue_.refuse = [](const CatalogueCall&) { return false; };
  journal_.ReplayRecoveryJournal(catalogue_);
  EXPECT_EQ(catalogue_.calls.size(), 4u);
  EXPECT_TRUE(KeptPaths(journal_).empty());
}

TEST_F(JournalTest, ClosedCatalogueKeepsTheWholeJournal) {
  const std::u16string a = PcFile("a");
  journal_.AppendRecoveryEntry(Entry(kRecoveryAddRecord, a, {}, u"c:\\a", u"T"));
  journal_.AppendRecoveryEntry(Entry(kRecoveryMoveRecord, u"b", u"b0"));
  catalogue_.refuse = [](const CatalogueCall&) { return true; };
  // With this state the catalogue cannot tell whether a record exists, so a refused call does not
  // prove that nothing is left to do.
  catalogue_.state = RecordState::kRefused;
  journal_.ReplayRecoveryJournal(catalogue_);
  RecoveryEntry second;
  ASSERT_TRUE(journal_.ReadRecoveryEntry(1, &second));
  // KeptPaths compares only the PC path, so the old path of the kept move is checked separately.
  EXPECT_EQ(second.oldPcPath, u"b0");
  EXPECT_EQ(KeptPaths(journal_), (std::vector<std::u16string>{a, u"b"}));
}

TEST_F(JournalTest, EntriesWithNothingLeftToDoGo) {
  EngineState state;
  state.DeviceName = kDevice;
  const std::u16string moved = PcFile("moved");
  journal_.AppendRecoveryEntry(Entry(kRecoveryAddRecord, PcFile("gone"), {}, u"c:\\gone", u"T"));
  // The file existed when its path was made and is gone before the replay, so the add entry has no
  // copy to record.
  std::filesystem::remove(home_.root() / "gone");
  journal_.AppendRecoveryEntry(Entry(kRecoveryRemoveRecord, u"never recorded"));
  journal_.AppendRecoveryEntry(Entry(kRecoveryMoveRecord, moved, u"not recorded either"));
  catalogue_.state = RecordState::kNone;
  // Removals and moves are refused, but the state says there is no record. That makes the refusal
  // final: the entries go instead of being kept, unlike with kRefused.
  catalogue_.refuse = [](const CatalogueCall& c) { return c.op != "add"; };
  journal_.ReplayRecoveryJournal(catalogue_, &state);

  // A copy that is gone is not recorded; a record to move that is not there leaves the copy at
  // its new path recorded from the file.
  ASSERT_EQ(catalogue_.calls.size(), 3u);
  EXPECT_EQ(catalogue_.calls[0].op, "remove");
  EXPECT_EQ(catalogue_.calls[1].op, "move");
  EXPECT_EQ(catalogue_.calls[2].op, "add");
  EXPECT_EQ(catalogue_.calls[2].path, moved);
  // The checksum is the sum of the file's bytes, 99 + 111 + 112 + 121 = 443, so it was taken from
  // the copy on disk.
  EXPECT_EQ(catalogue_.calls[2].checksum, LONG{'c' + 'o' + 'p' + 'y'});
  EXPECT_TRUE(KeptPaths(journal_).empty());
}

TEST_F(JournalTest, AnEntryALaterOperationMadeMootTakesNoRecordAway) {
  EngineState state;
  state.DeviceName = kDevice;
  const std::u16string again = PcFile("again");    // deleted, then put in place again
  const std::u16string source = PcFile("source");  // copied one level up, and still there
  const std::u16string target = PcFile("target");
  journal_.AppendRecoveryEntry(Entry(kRecoveryRemoveRecord, again));
  // Source and target both exist with matching records. Carrying out the move would take the
  // record away from a source that is still there.
  journal_.AppendRecoveryEntry(Entry(kRecoveryMoveRecord, target, source));
  journal_.ReplayRecoveryJournal(catalogue_, &state);
  EXPECT_TRUE(catalogue_.calls.empty()) << "both copies are recorded as they are";
  EXPECT_TRUE(KeptPaths(journal_).empty());

  // A record that does not tell the copy now standing there is made anew from it, not removed.
  catalogue_.state = RecordState::kDiffersFromCopy;
  journal_.AppendRecoveryEntry(Entry(kRecoveryRemoveRecord, again));
  journal_.ReplayRecoveryJournal(catalogue_, &state);
  ASSERT_EQ(catalogue_.calls.size(), 1u);
  EXPECT_EQ(catalogue_.calls[0].op, "add");
  EXPECT_EQ(catalogue_.calls[0].path, again);
  EXPECT_EQ(catalogue_.calls[0].checksum, LONG{'c' + 'o' + 'p' + 'y'});
  EXPECT_TRUE(KeptPaths(journal_).empty());
}

// The valid entry at index 1 is neither applied nor deleted, because the replay does not look past
// the neutralised index 0.
TEST_F(JournalTest, ReplayStopsAtTheFirstIndexWithoutAnEntry) {
  journal_.WriteRecoveryEntry(0, Entry(kRecoveryNone, u"gap"));
  journal_.WriteRecoveryEntry(1, Entry(kRecoveryRemoveRecord, u"after"));
  journal_.ReplayRecoveryJournal(catalogue_);
  EXPECT_TRUE(catalogue_.calls.empty());
  EXPECT_TRUE(journal_.ReadRecoveryEntry(1, nullptr));
}

}  // namespace
}  // namespace dab::engine
